#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "experiment/inputs.h"
#include "experiment/row_evaluation.h"
#include "experiment/row_list.h"

namespace srcpsp {

// One value of a result row: missing (an empty CSV field, JSON null), a
// string, or a number as its shortest decimal text (nan, inf and -inf for
// the values that are not finite).
enum class FieldKind { missing, text, number };

struct Field {
  FieldKind kind = FieldKind::missing;
  std::string text;
};

// The columns of the selected evaluators, in their fixed order: the row's
// identity and policy, the critical path and the law of the durations
// (durations), merged_* with merged, sim_* with sim, then the status.
std::vector<std::string> columnNames(const EvaluatorSet& evaluators);

// The values of an evaluated row, or of an input's error row (figures null),
// in the order of columnNames.
std::vector<Field> rowRecord(const LoadedInput& input, std::optional<double> criticalPath,
                             const Row& row, const std::string& durations,
                             const RowFigures* figures, const EvaluatorSet& evaluators);

// A row that could not be evaluated at all: its identity, then the message.
std::vector<Field> failedRowRecord(const LoadedInput& input, const Row& row,
                                   const std::string& durations, const std::string& message,
                                   const EvaluatorSet& evaluators);

// What identifies a row across runs (--resume, --merge): the texts of file,
// switching, pairs and policy as written.
struct RowKey {
  std::string file, switching, pairs, policy;
  bool operator==(const RowKey&) const = default;
};

RowKey rowKey(const LoadedInput& input, const Row& row);

// The column numbers of the key, and of status, in a header's columns; -1
// where missing. A result file has file and status, and switching, pairs
// and policy all or none: rows that are one per file (srcpsp-search) have
// none, which then count as empty in the key.
struct KeyColumns {
  int file = -1, switching = -1, pairs = -1, policy = -1, status = -1;
  bool complete() const {
    const int answers = (switching >= 0) + (pairs >= 0) + (policy >= 0);
    return file >= 0 && status >= 0 && (answers == 0 || answers == 3);
  }
};

KeyColumns keyColumns(const std::vector<std::string>& columns);

Field numberField(double value);
Field wholeField(long long value);
Field textField(const std::string& text);

template <class Value>
Field optionalField(const std::optional<Value>& value) {
  if (!value) return Field{};
  if constexpr (std::is_same_v<Value, double>)
    return numberField(*value);
  else
    return wholeField(*value);
}

// An evaluator's group of columns under a prefix ("sim", "exact", "pert",
// or another front end's), and its fields in that order: all missing
// without figures, all but the status for a chain that is not-markovian.
void addMergedColumns(std::vector<std::string>& names);
void addSimColumns(std::vector<std::string>& names, const std::string& prefix);
void addChainColumns(std::vector<std::string>& names, const std::string& prefix);
void addMergedFields(std::vector<Field>& fields, const MergedFigures* figures);
void addSimFields(std::vector<Field>& fields, const SimFigures* figures);
void addChainFields(std::vector<Field>& fields, const ExactFigures* figures);
// The optimum's columns (optimal_makespan ... optimal_seconds) and fields.
void addOptimalColumns(std::vector<std::string>& names);
void addOptimalFields(std::vector<Field>& fields, const OptimalFigures* figures);

}  // namespace srcpsp
