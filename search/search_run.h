#pragma once

#include <atomic>
#include <ostream>
#include <string>

#include "experiment/row_run.h"
#include "search/search_row.h"

namespace srcpsp {

// Everything a run of srcpsp-search is told on its command line.
struct SearchRunSettings {
  RunSettings run;
  SearchRowSettings row;
  std::string trace;  // the trace file (empty: none)
};

// One row per project file (searchRow) through the batch's run loop; with a
// policy given, its one file, the policy refused (usage) where the pair
// rules or the project do not allow it. The trace holds per row the best
// value after each batch of evaluations (file, evaluations, schedules,
// seconds, best), each row's lines written whole when the row ends, in the
// output's format. Returns the exit status.
int runSearch(const SearchRunSettings& settings, const std::atomic<bool>& stop, std::ostream& err);

}  // namespace srcpsp
