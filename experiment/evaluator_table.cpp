/*
 * Keeps one table that ties each evaluator's name to its selecting flag, its columns, its fields
 * and its message, so that code which loops over the table treats them alike. Column and field
 * functions of an entry must add the same number of items in the same order.
 */
#include "experiment/evaluator_table.h"

namespace srcpsp {
namespace {

// Points into the optional without copying, so the result is valid only as long as the row's
// figures are.
template <class Figures>
const Figures* present(const std::optional<Figures>& figures) {
  return figures ? &*figures : nullptr;
}

// Null means the evaluator did not run; one that ran without a message gives a pointer to an empty
// string.
template <class Figures>
const std::string* messageOf(const std::optional<Figures>& figures) {
  return figures ? &figures->message : nullptr;
}

// The field functions accept null figures and pass null on, which gives a failed row its full set
// of columns.
const EvaluatorEntry table[] = {
    {"merged", &EvaluatorSet::merged, addMergedColumns,
     [](std::vector<Field>& f, const RowFigures* r) {
       addMergedFields(f, r ? present(r->merged) : nullptr);
     },
     [](const RowFigures& r) { return messageOf(r.merged); }},
    {"sim", &EvaluatorSet::sim, [](std::vector<std::string>& n) { addSimColumns(n, "sim"); },
     [](std::vector<Field>& f, const RowFigures* r) {
       addSimFields(f, r ? present(r->sim) : nullptr);
     },
     [](const RowFigures& r) { return messageOf(r.sim); }},
    {"exact", &EvaluatorSet::exact,
     [](std::vector<std::string>& n) { addChainColumns(n, "exact"); },
     [](std::vector<Field>& f, const RowFigures* r) {
       addChainFields(f, r ? present(r->exact) : nullptr);
     },
     [](const RowFigures& r) { return messageOf(r.exact); }},
    {"pert", &EvaluatorSet::pert, [](std::vector<std::string>& n) { addChainColumns(n, "pert"); },
     [](std::vector<Field>& f, const RowFigures* r) {
       addChainFields(f, r ? present(r->pert) : nullptr);
     },
     [](const RowFigures& r) { return messageOf(r.pert); }},
    {"optimal", &EvaluatorSet::optimal, addOptimalColumns,
     [](std::vector<Field>& f, const RowFigures* r) {
       addOptimalFields(f, r ? present(r->optimal) : nullptr);
     },
     [](const RowFigures& r) { return messageOf(r.optimal); }},
};

}  // namespace

std::span<const EvaluatorEntry> evaluatorTable() { return table; }

std::string evaluatorNames() {
  std::string names;
  // The separator goes before the name: none at 0, a comma at 1 to 3, "and" at 4.
  for (std::size_t e = 0; e < std::size(table); ++e)
    names.append(e == 0 ? "" : e + 1 == std::size(table) ? " and " : ", ").append(table[e].name);
  return names;
}

}  // namespace srcpsp
