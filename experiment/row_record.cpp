/*
 * Turns a row's figures into the ordered fields of one result record, and names the columns they
 * stand under. columnNames and rowRecord both walk evaluatorTable() and take the same selected
 * entries, which keeps names and values aligned, so the two have to change together. The functions
 * that add a group's fields likewise append as many as its column array has names, with or without
 * figures. rowKey uses the same text conversions as the record, and keyColumns finds the key's
 * columns again in a header.
 */
#include "experiment/row_record.h"

#include <cmath>
#include <string_view>

#include "experiment/evaluator_table.h"
#include "experiment/fingerprint.h"
#include "experiment/number_format.h"

namespace srcpsp {
namespace {

// addIdentity fills the first six of these and rowRecord the last five, in this order; a name
// added here needs its field at the same place there.
const char* const identityColumns[] = {"file",        "activities",    "resources", "switching",
                                       "pairs",       "policy",        "ss_pairs",  "fingerprint",
                                       "policy_text", "critical_path", "durations"};
const char* const mergedColumns[] = {"merged_probability",   "merged_makespan", "merged_levels",
                                     "merged_largest_level", "merged_status",   "merged_seconds"};
// Bare names, unlike the merged and optimal ones: addSimColumns puts the prefix in front, so mean
// under the prefix sim becomes sim_mean.
const char* const simColumns[] = {"runs", "mean", "stderr", "ci_low", "ci_high", "p50",
                                  "p90",  "p95",  "p99",    "max",    "status",  "seconds"};
const char* const chainColumns[] = {"probability",   "makespan", "sd",    "stall",  "levels",
                                    "largest_level", "states",   "bytes", "status", "seconds"};
const char* const optimalColumns[] = {"optimal_makespan",      "optimal_sd",    "optimal_states",
                                      "optimal_largest_level", "optimal_bytes", "optimal_status",
                                      "optimal_seconds"};
const char* const statusColumns[] = {"status", "message"};

}  // namespace

void addMergedColumns(std::vector<std::string>& names) {
  names.insert(names.end(), std::begin(mergedColumns), std::end(mergedColumns));
}

void addMergedFields(std::vector<Field>& fields, const MergedFigures* m) {
  // resize appends default Fields, whose kind is missing, so an absent group still takes up its
  // six columns and later fields do not shift.
  if (!m) return fields.resize(fields.size() + std::size(mergedColumns));
  fields.insert(fields.end(), {optionalField(m->probability), optionalField(m->makespan),
                               optionalField(m->levels), optionalField(m->largestLevel),
                               textField(statusText(m->status)), optionalField(m->seconds)});
}

void addSimFields(std::vector<Field>& fields, const SimFigures* s) {
  if (!s) return fields.resize(fields.size() + std::size(simColumns));
  fields.insert(fields.end(),
                {wholeField(s->runs), optionalField(s->mean), optionalField(s->standardError),
                 optionalField(s->ciLow), optionalField(s->ciHigh), optionalField(s->p50),
                 optionalField(s->p90), optionalField(s->p95), optionalField(s->p99),
                 optionalField(s->max), textField(statusText(s->status)), numberField(s->seconds)});
}

namespace {

// A chain that did not run for its law: its status alone.
template <std::size_t N>
void addStatusAlone(std::vector<Field>& fields, const char* const (&columns)[N],
                    EvaluatorStatus status) {
  // Matched by suffix because the column is status in one array and optimal_status in the other.
  // One name in each array ends that way, so one field is filled and the others stay missing.
  for (const char* column : columns)
    fields.push_back(std::string_view(column).ends_with("status") ? textField(statusText(status))
                                                                  : Field{});
}

}  // namespace

void addChainFields(std::vector<Field>& fields, const ExactFigures* e) {
  if (!e) return fields.resize(fields.size() + std::size(chainColumns));
  // wholeField and numberField cannot express a missing value, so without this branch the counts
  // and seconds would appear as numbers for a chain that did not run.
  if (e->status == EvaluatorStatus::notMarkovian)
    return addStatusAlone(fields, chainColumns, e->status);
  fields.insert(fields.end(),
                {optionalField(e->probability), optionalField(e->makespan),
                 optionalField(e->standardDeviation), optionalField(e->stallProbability),
                 wholeField(e->levels), wholeField(e->largestLevel), wholeField(e->states),
                 wholeField(static_cast<long long>(e->bytes)), textField(statusText(e->status)),
                 numberField(e->seconds)});
}

void addOptimalFields(std::vector<Field>& fields, const OptimalFigures* o) {
  if (!o) return fields.resize(fields.size() + std::size(optimalColumns));
  // These figures hold their status as text, so it is compared with the text of the enum value.
  if (o->status == statusText(EvaluatorStatus::notMarkovian))
    return addStatusAlone(fields, optimalColumns, EvaluatorStatus::notMarkovian);
  fields.insert(fields.end(), {optionalField(o->makespan), optionalField(o->standardDeviation),
                               wholeField(o->states), wholeField(o->largestLevel),
                               wholeField(static_cast<long long>(o->bytes)), textField(o->status),
                               numberField(o->seconds)});
}

void addOptimalColumns(std::vector<std::string>& names) {
  names.insert(names.end(), std::begin(optimalColumns), std::end(optimalColumns));
}

void addChainColumns(std::vector<std::string>& names, const std::string& prefix) {
  for (const char* column : chainColumns) names.push_back(prefix + "_" + column);
}

void addSimColumns(std::vector<std::string>& names, const std::string& prefix) {
  for (const char* column : simColumns) names.push_back(prefix + "_" + column);
}

namespace {

// file, activities, resources, switching, pairs, policy; empty but the file
// for an input's error row.
void addIdentity(std::vector<Field>& fields, const LoadedInput& input, const Row& row) {
  fields.push_back(textField(input.path));
  // Activities to policy stay missing, five fields, so that an error row is as wide as an
  // evaluated one.
  if (isInputError(row)) return fields.resize(fields.size() + 5);
  fields.insert(fields.end(),
                {wholeField(input.project.activityCount), wholeField(input.project.resourceCount),
                 numberField(row.switching), numberField(row.pairs), wholeField(row.policy)});
}

// Evaluator messages in column order, for the message column.
std::string joinedMessages(const RowFigures& figures) {
  std::string message;
  const auto add = [&](const char* name, const std::string& text) {
    if (text.empty()) return;
    if (!message.empty()) message += ' ';
    message.append(name).append(": ").append(text);
  };
  // An entry may give null or an empty text, and neither leaves its name behind. The texts a and b
  // under the names exact and sim are joined as "exact: a sim: b".
  for (const EvaluatorEntry& e : evaluatorTable())
    if (const std::string* text = e.message(figures)) add(e.name, *text);
  return message;
}

void addEvaluators(std::vector<Field>& fields, const RowFigures* figures,
                   const EvaluatorSet& evaluators) {
  const bool drawn = figures && figures->error.empty();
  // selected is a pointer to a member of EvaluatorSet, so each entry reads its own switch. An
  // unselected entry adds nothing, not even missing fields, as columnNames leaves out its names
  // too.
  for (const EvaluatorEntry& e : evaluatorTable())
    if (evaluators.*e.selected) e.addFields(fields, drawn ? figures : nullptr);
}

}  // namespace

std::vector<std::string> columnNames(const EvaluatorSet& evaluators) {
  std::vector<std::string> names(std::begin(identityColumns), std::end(identityColumns));
  for (const EvaluatorEntry& e : evaluatorTable())
    if (evaluators.*e.selected) e.addColumns(names);
  names.insert(names.end(), std::begin(statusColumns), std::end(statusColumns));
  return names;
}

Field wholeField(long long value) { return Field{FieldKind::number, std::to_string(value)}; }

Field numberField(double value) {
  // Values that are not finite get fixed spellings, so shortestText is reached here with finite
  // ones only; the sign of a NaN is dropped.
  if (std::isnan(value)) return Field{FieldKind::number, "nan"};
  if (std::isinf(value)) return Field{FieldKind::number, value > 0 ? "inf" : "-inf"};
  return Field{FieldKind::number, shortestText(value)};
}

// Kept byte for byte: the formats quote and escape what a line cannot hold.
Field textField(const std::string& text) { return Field{FieldKind::text, text}; }

std::vector<Field> rowRecord(const LoadedInput& input, std::optional<double> criticalPath,
                             const Row& row, const std::string& durations,
                             const RowFigures* figures, const EvaluatorSet& evaluators) {
  std::vector<Field> fields;
  addIdentity(fields, input, row);
  // Figures can be null, carry an error, or be usable; only the last case fills the computed
  // columns and can give the status ok.
  const bool drawn = figures && figures->error.empty();
  fields.push_back(drawn ? wholeField(figures->ssPairs) : Field{});
  fields.push_back(drawn ? textField(fingerprintText(figures->fingerprint)) : Field{});
  fields.push_back(drawn ? textField(figures->policyText) : Field{});
  // The critical path belongs to the input and not to the figures, so a row whose figures carry an
  // error still shows it if the caller passed one.
  fields.push_back(isInputError(row) ? Field{} : optionalField(criticalPath));
  fields.push_back(textField(durations));
  addEvaluators(fields, figures, evaluators);
  // A chain whose spill failed makes the row an error (its message says why).
  fields.push_back(textField(drawn && !spillFailed(*figures) ? "ok" : "error"));
  // The order of the tests matters: an input's error row takes its text from the input, and
  // figures must be known not to be null before their error is read.
  const std::string message = isInputError(row) ? input.error
                              : !figures        ? std::string()
                              : drawn           ? joinedMessages(*figures)
                                                : figures->error;
  fields.push_back(message.empty() ? Field{} : textField(message));
  return fields;
}

std::vector<Field> failedRowRecord(const LoadedInput& input, const Row& row,
                                   const std::string& durations, const std::string& message,
                                   const EvaluatorSet& evaluators) {
  // Wrapping the message as the error of otherwise empty figures sends rowRecord down its failed
  // path: identity kept, evaluator fields missing, status error.
  RowFigures figures;
  figures.error = message;
  return rowRecord(input, std::nullopt, row, durations, &figures, evaluators);
}

RowKey rowKey(const LoadedInput& input, const Row& row) {
  // The conversions are those of addIdentity, so a key holds the same texts as the record and
  // answers are compared as text, not as doubles. An error row leaves the three answers empty, as
  // its record does.
  if (isInputError(row)) return RowKey{textField(input.path).text, {}, {}, {}};
  return RowKey{textField(input.path).text, numberField(row.switching).text,
                numberField(row.pairs).text, std::to_string(row.policy)};
}

KeyColumns keyColumns(const std::vector<std::string>& columns) {
  KeyColumns key;
  for (int c = 0; c < static_cast<int>(columns.size()); ++c) {
    const std::string& name = columns[c];
    int* slot = name == "file"        ? &key.file
                : name == "switching" ? &key.switching
                : name == "pairs"     ? &key.pairs
                : name == "policy"    ? &key.policy
                : name == "status"    ? &key.status
                                      : nullptr;
    // The first column of a name wins: with file at 0 and again at 4, key.file stays 0. Other
    // names have a null slot and are passed over.
    if (slot && *slot < 0) *slot = c;
  }
  return key;
}

}  // namespace srcpsp
