#include "search/search_row.h"

#include <algorithm>

#include "search/search_stream.h"

namespace srcpsp {
namespace {

// The found policy's evaluators, the baseline's, and what the search's own
// chains are planned beside: the final simulation's makespans.
constexpr EvaluatorSet finalEvaluators{.merged = false, .sim = true, .exact = true, .pert = true};
constexpr EvaluatorSet baselineEvaluators{
    .merged = false, .sim = true, .exact = true, .pert = false};
constexpr EvaluatorSet fitnessEvaluators = finalEvaluators;

RowLimits finalLimits(const SearchRowSettings& settings, const LaneShare& share,
                      const EvaluatorSet& evaluators) {
  RowLimits limits;
  limits.evaluators = evaluators;
  limits.runs = settings.runs;
  limits.exactMaxStates = settings.maxStates;
  limits.memory = share.memory;
  limits.pool = share.pool;
  return limits;
}

SearchSettings searchSettings(const SearchRowSettings& row, std::string_view streamName,
                              const LaneShare& share,
                              const std::function<void(const TracePoint&)>& trace) {
  SearchSettings s;
  s.method = row.method;
  s.automaticFitness = row.automaticFitness;
  s.fitness.kind = row.fitness;
  s.fitness.runsPerEvaluation = row.runsPerEvaluation;
  s.fitness.durations = searchStreamKey(row.seed, streamName, SearchStreamUse::fitnessDurations);
  // A batch's chains run at once, each with its part.
  const RowMemory memory = planRowMemory(share.memory, Project{}, fitnessEvaluators, row.runs, 0);
  s.fitness.limits = ExactChainLimits{row.maxStates, memory.chains / searchBatch};
  s.budget = row.budget;
  s.moves = searchStreamKey(row.seed, streamName, SearchStreamUse::moves);
  s.seed = row.seed;
  s.streamName = streamName;
  s.pool = share.pool;
  s.trace = trace;
  return s;
}

}  // namespace

std::uint64_t searchRowBytes(const SearchRowSettings& settings) {
  return planRowMemory(0, Project{}, finalEvaluators, settings.runs, 0).least();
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
  figures.best = evaluatePolicyRow(std::move(policy), workspace,
                                   finalLimits(settings, share, finalEvaluators));
  figures.baseline = evaluatePolicyRow(drawPolicy(project, Answers{0.5, 0.5}), workspace,
                                       finalLimits(settings, share, baselineEvaluators));
  if (settings.optimal)
    figures.optimal = optimalFigures(
        project, planRowMemory(share.memory, project, finalEvaluators, settings.runs, 0).chains,
        share.pool, {}, {});
  return figures;
}

}  // namespace srcpsp
