#pragma once

#include <span>
#include <string>
#include <vector>

#include "experiment/row_evaluation.h"
#include "experiment/row_record.h"
#include "runner/evaluator_set.h"

namespace srcpsp {

// The evaluators of the rows, in their column order: the name --evaluate
// reads and the message column prefixes, the field of EvaluatorSet that
// selects it, its columns, its fields from a row's figures (all missing
// without them) and its message. row_record.cpp writes every row through
// it, app/batch_options.cpp reads --evaluate with it.
struct EvaluatorEntry {
  const char* name;
  bool EvaluatorSet::*selected;
  void (*addColumns)(std::vector<std::string>& names);
  void (*addFields)(std::vector<Field>& fields, const RowFigures* figures);
  const std::string* (*message)(const RowFigures& figures);  // null: none
};

std::span<const EvaluatorEntry> evaluatorTable();

// "merged, sim, exact, pert and optimal".
std::string evaluatorNames();

}  // namespace srcpsp
