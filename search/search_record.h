#pragma once

#include <optional>
#include <string>
#include <vector>

#include "experiment/row_record.h"
#include "experiment/row_run.h"
#include "search/search_row.h"

namespace srcpsp {

// The columns of srcpsp-search, one row per project:
//   file, activities, resources, critical_path, durations (the law)
//   method (local, random or given), fitness (exact or sim), evaluations,
//   schedules, search_seconds, search_value (the best fitness the search saw)
//   policy_text (what --evaluate-policy reads), ss_pairs, fingerprint
//   (a column named policy would be taken for the batch's row key)
//   exact_*, sim_* of the policy evaluated afresh, pert_* (the bound)
//   baseline_fingerprint, baseline_exact_*, baseline_sim_* (policy 0 at 0.5/0.5)
//   gap_cp, gap_pert, baseline_gap_cp, baseline_gap_pert: percent above the
//   critical-path length and the bound, of the exact mean where it exists,
//   else of the simulated mean
//   seconds (the whole row), status, message
std::vector<std::string> searchColumnNames(bool optimal = false);

std::vector<Field> searchRecord(const RunInput& input, const SearchRowSettings& settings,
                                const SearchFigures& figures, double seconds);

// A row that could not be evaluated: an input that cannot be read, or a row
// that failed, with the reason.
std::vector<Field> failedSearchRecord(const RunInput& input, const SearchRowSettings& settings,
                                      const std::string& message);

// The row's key: the file alone.
RowKey searchRowKey(const RunInput& input);

}  // namespace srcpsp
