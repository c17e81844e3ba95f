#pragma once

#include "search/search_state.h"

namespace srcpsp {

// The genetic method: its phases one after the other on one state, each up
// to a share of every bound of the budget:
//   lists   geneticPhase (genetic_phase.h) to 1/2 of the budget (rb and
//           ab: 17/20; the exact fitness: 4/5, rb and ab the whole; ab's
//           lists precedence feasible, pp's without arcs)
//   check   under a simulated fitness, the best eight members judged again
//           on the runs that the next 12/100 of the budget allow (rb and ab:
//           the rest; ten times the fitness's runs under a time limit alone):
//           the best of them is the list kept
//   second  for ss the pairs, for pp the arcs: pairPhase (pair_phase.h) from
//           the list kept to 97/100 of the budget (the exact fitness: the
//           whole); its last candidate, judged on the check's runs (or
//           exactly), is kept where it beats the list there. rb and ab have
//           no second part.
// The outcome's best is the one kept, its value the one it was kept by.
void geneticSearch(SearchState& state);

// The population's size for this many evaluations of the lists' phase: 1.5
// times their square root, from 16 to 80.
int populationSize(long long evaluations);

}  // namespace srcpsp
