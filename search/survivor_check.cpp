/*
 * Chooses a population's best candidate, judging its leading members again when more simulated
 * runs are asked for than the fitness uses. judgeOnRuns changes the run count in a copy of the
 * fitness, so state.fitness stays as resolved.
 */
#include "search/survivor_check.h"

#include <algorithm>

namespace srcpsp {

std::vector<double> judgeOnRuns(SearchState& state, const std::vector<Candidate>& candidates,
                                int runs) {
  FitnessSettings fitness = state.fitness;
  fitness.runsPerEvaluation = runs;
  return judgeAgain(state, fitness, candidates);
}

JudgedCandidate checkSurvivors(SearchState& state, const Population& p, int most, int runs,
                               double reference) {
  const PolicyClass policyClass = state.settings.policyClass;
  const auto member = [&](int m) {
    const std::span<const int> list = memberList(p, m);
    return Candidate{{list.begin(), list.end()}, {}, policyClass};
  };
  const int fitnessRuns = static_cast<int>(runsPerEvaluation(state));
  if (p.members == 0) return {};
  // At 100 fitness runs, asking for 100 or fewer repeats nothing. The member's value is a
  // difference, so reference is added back.
  if (fitnessRuns == 0 || runs <= fitnessRuns)
    return {member(0), memberFigures(p, 0).value + reference, fitnessRuns};
  std::vector<Candidate> survivors;
  for (int m = 0; m < std::min(most, p.members); ++m) survivors.push_back(member(m));
  const std::vector<double> values = judgeOnRuns(state, survivors, runs);
  // On a tie the earlier member wins.
  const auto best = std::min_element(values.begin(), values.end()) - values.begin();
  return {std::move(survivors[best]), values[best], runs};
}

}  // namespace srcpsp
