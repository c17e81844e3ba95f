#include "search/search_row.h"

#include <algorithm>

#include "search/search_stream.h"

namespace srcpsp {
namespace {

RowLimits finalLimits(const SearchRowSettings& settings, const LaneShare& share,
                      const EvaluatorSet& evaluators) {
  RowLimits limits;
  limits.evaluators = evaluators;
  limits.runs = settings.runs;
  limits.exactMaxStates = settings.maxStates;
  limits.exactBudget = share.memory - std::min(share.memory, searchRowBytes(settings));
  limits.storeBudget = limits.exactBudget;
  limits.pool = share.pool;
  return limits;
}

SearchSettings searchSettings(const SearchRowSettings& row, std::string_view streamName,
                              const LaneShare& share,
                              const std::function<void(const TracePoint&)>& trace) {
  SearchSettings s;
  s.method = row.method;
  s.policyClass = row.policyClass;
  s.automaticFitness = row.automaticFitness;
  s.fitness.kind = row.fitness;
  s.fitness.runsPerEvaluation = row.runsPerEvaluation;
  s.fitness.durations = searchStreamKey(row.seed, streamName, SearchStreamUse::fitnessDurations);
  // A batch's chains run at once, each with its part.
  const std::uint64_t chains = share.memory - std::min(share.memory, searchRowBytes(row));
  s.fitness.limits = ExactChainLimits{row.maxStates, chains / searchBatch};
  s.budget = row.budget;
  s.moves = searchStreamKey(row.seed, streamName, SearchStreamUse::moves);
  s.seed = row.seed;
  s.streamName = streamName;
  s.pool = share.pool;
  s.trace = trace;
  return s;
}

// The policy's final figures; its exact chain not run again where the search
// saw it overflow with the same limits.
RowFigures finalFigures(std::unique_ptr<DrawnPolicy> policy, const SearchOutcome& search,
                        RowWorkspace& workspace, RowLimits limits) {
  const Candidate candidate{policy->priorityList, policy->ssPairs};
  const bool known = limits.evaluators.exact &&
                     overflowMet(search, candidate, {limits.exactMaxStates, limits.exactBudget});
  if (known) limits.evaluators.exact = false;
  RowFigures figures = evaluatePolicyRow(std::move(policy), workspace, limits);
  if (known && figures.error.empty()) {
    const ExactChainResult& r = search.overflow->chain;
    ExactFigures& e = figures.exact.emplace();
    e.status = MergedStatus::overflow;
    e.levels = r.levels, e.largestLevel = r.largestLevel, e.states = r.totalStates;
    e.bytes = r.peakBytes;
    e.message = "Level " + std::to_string(r.levels) +
                " exceeds the states or the memory allowed (met in the search).";
  }
  return figures;
}

}  // namespace

std::uint64_t searchRowBytes(const SearchRowSettings& settings) {
  return simulationBytes(settings.runs);
}

SearchFigures searchRow(const Project& project, std::string_view streamName,
                        const SearchRowSettings& settings, const LaneShare& share,
                        RowWorkspace& workspace,
                        const std::function<void(const TracePoint&)>& trace) {
  SearchFigures figures;
  if (settings.policy) {
    figures.search.best = *settings.policy;
  } else {
    const SearchSpace space = buildSearchSpace(project);
    figures.search = searchPolicy(space, searchSettings(settings, streamName, share, trace));
    figures.searched = true;
  }
  const Candidate& best = figures.search.best;
  std::unique_ptr<DrawnPolicy> policy = makePolicy(project, best.priorityList, best.ssPairs);
  policy->stream = searchStreamKey(settings.seed, streamName, SearchStreamUse::bestDurations);
  const EvaluatorSet& final = settings.final;
  if (final.exact || final.sim || final.pert)
    figures.best =
        finalFigures(std::move(policy), figures.search, workspace,
                     finalLimits(settings, share, {false, final.sim, final.exact, final.pert}));
  figures.baselineEvaluated = settings.baseline && (final.exact || final.sim);
  if (figures.baselineEvaluated)
    figures.baseline =
        finalFigures(drawPolicy(project, Answers{0.5, 0.5}), figures.search, workspace,
                     finalLimits(settings, share, {false, final.sim, final.exact, false}));
  if (settings.optimal)
    figures.optimal =
        optimalFigures(project, finalLimits(settings, share, {}).exactBudget, share.pool, {}, {});
  return figures;
}

}  // namespace srcpsp
