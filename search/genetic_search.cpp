#include "search/genetic_search.h"

#include <algorithm>
#include <cmath>

#include "search/genetic_phase.h"
#include "search/list_rules.h"
#include "search/pair_phase.h"
#include "search/survivor_check.h"

namespace srcpsp {
namespace {

constexpr int checkedMembers = 8;
constexpr int pairBlocks = 1 << 20;       // the pair phase's first block of runs
constexpr int timeLimitCheckFactor = 10;  // runs of the check under a time limit alone

struct PhaseShares {
  double lists, check, pairs;
};

// Whether the budget keeps a share for the second part: ss's pairs always
// (a project without a pair allowed leaves it unused, as it always has),
// pp's arcs where two activities are in resource conflict.
bool sharesForSecondPart(const SearchSpace& space, PolicyClass c) {
  return classHasPairs(c) || secondPartOpen(space, c);
}

PhaseShares phaseShares(const SearchState& state) {
  const bool second = sharesForSecondPart(state.space, state.settings.policyClass);
  if (runsPerEvaluation(state) == 0)
    return second ? PhaseShares{0.8, 0.8, 1.0} : PhaseShares{1, 1, 1};
  return second ? PhaseShares{0.5, 0.62, 0.97} : PhaseShares{0.85, 1.0, 1.0};
}

// The evaluations the lists' phase may make; a time limit alone counts as
// many.
long long listEvaluations(const SearchState& state, double share) {
  const SearchBudget b = effectiveBudget(state.settings);
  const long long runs = std::max<long long>(runsPerEvaluation(state), 1);
  long long evaluations = 1LL << 40;
  if (b.evaluations > 0) evaluations = b.evaluations;
  if (b.schedules > 0 && runsPerEvaluation(state) > 0)
    evaluations = std::min(evaluations, b.schedules / runs);
  return static_cast<long long>(static_cast<double>(evaluations) * share);
}

int checkRuns(const SearchState& state, int members) {
  const long long left = schedulesLeft(state);
  if (left < 0) return timeLimitCheckFactor * static_cast<int>(runsPerEvaluation(state));
  return static_cast<int>(std::min<long long>(left / std::max(members, 1), 1 << 30));
}

// The list with its pairs or arcs where it beats the list on the check's
// runs, else the list.
JudgedCandidate betterOf(SearchState& state, JudgedCandidate list, Candidate paired) {
  if (paired.ssPairs.empty() && paired.arcs.empty()) return list;
  state.share = 1.0;
  const long long left = schedulesLeft(state);
  if (left >= 0 && left < list.runs) return list;
  const double value = list.runs > 0 ? judgeOnRuns(state, {paired}, list.runs)[0]
                                     : judgeAgain(state, state.fitness, {paired})[0];
  return value < list.value ? JudgedCandidate{std::move(paired), value, list.runs} : list;
}

}  // namespace

int populationSize(long long evaluations) {
  const double size = 1.5 * std::sqrt(static_cast<double>(std::max(evaluations, 0LL)));
  return static_cast<int>(std::clamp(size, 16.0, 80.0));
}

void geneticSearch(SearchState& state) {
  const PolicyClass policyClass = state.settings.policyClass;
  resolveFitness(state,
                 {classList(state.space, ruleList(state.space.project, listRules[0]), policyClass),
                  {},
                  policyClass});
  const PhaseShares shares = phaseShares(state);
  Population population = makePopulation(populationSize(listEvaluations(state, shares.lists)),
                                         state.space.activityCount);
  state.share = shares.lists;
  const double reference = geneticPhase(state, population);
  if (population.members == 0) return;
  state.share = shares.check;
  const int members = std::min(checkedMembers, population.members);
  JudgedCandidate kept =
      checkSurvivors(state, population, members, checkRuns(state, members), reference);
  if (secondPartOpen(state.space, policyClass)) {
    state.share = shares.pairs;
    Candidate paired = pairPhase(state, kept.candidate, kept.value, pairBlocks);
    kept = betterOf(state, std::move(kept), std::move(paired));
  }
  state.share = 1.0;
  state.best = std::move(kept.candidate);
  state.bestValue = kept.value;
}

}  // namespace srcpsp
