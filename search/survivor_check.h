#pragma once

#include "search/population.h"
#include "search/search_state.h"

namespace srcpsp {

// A candidate and the value it is judged by, with the simulated runs behind
// that value (0: exact).
struct JudgedCandidate {
  Candidate candidate;
  double value = worstValue;
  int runs = 0;
};

// The values of candidates met before on `runs` runs of the fitness's
// stream (runs 0 .. runs-1, the same for each): runs schedules each, not
// counted as evaluations.
std::vector<double> judgeOnRuns(SearchState& state, const std::vector<Candidate>& candidates,
                                int runs);

// The best of the population's best `most` members judged again on `runs`
// runs where that is more than the fitness's; else, and under the exact
// fitness, the best member with its value on the fitness's own runs
// (`reference`: the value the members' differences are to).
JudgedCandidate checkSurvivors(SearchState& state, const Population& population, int most, int runs,
                               double reference);

}  // namespace srcpsp
