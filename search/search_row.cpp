/*
 * Computes one row: it takes the given policy or searches for one, then evaluates that policy, the
 * baseline and, on request, the project's optimum. Problems found before the evaluations end the
 * row early with a text in best.error. The search's outcome is handed on to both final
 * evaluations, so that a chain already seen to overflow is not run a second time. The limits and
 * the thread pool for all of this come from the lane's share.
 */
#include "search/search_row.h"

#include <algorithm>

#include "experiment/memory_plan.h"
#include "runner/stop_messages.h"
#include "search/search_stream.h"

namespace srcpsp {
namespace {

// The final evaluators at most, and what the search's own chains are planned
// beside: the final simulation's makespans.
constexpr EvaluatorSet finalEvaluators{.merged = false, .sim = true, .exact = true, .pert = true};
constexpr EvaluatorSet fitnessEvaluators = finalEvaluators;

RowLimits finalLimits(const SearchRowSettings& settings, const LaneShare& share,
                      const EvaluatorSet& evaluators) {
  RowLimits limits;
  limits.evaluators = evaluators;
  limits.runs = settings.runs;
  limits.exactMaxStates = settings.maxStates;
  limits.memory = share.memory;
  limits.pool = share.pool;
  limits.durations = settings.durations;
  limits.spillDirectory = share.spill;
  limits.stop = share.stop;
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
  // Fitness durations and moves get keys for different uses, both derived from the row's seed and
  // the stream name.
  s.fitness.durations = searchStreamKey(row.seed, streamName, SearchStreamUse::fitnessDurations);
  // A batch's chains run at once, each with its part.
  const RowMemory memory = planRowMemory(share.memory, Project{}, fitnessEvaluators, row.runs, 0);
  // The division rounds down, so the chains of a full batch together stay within the planned
  // memory.
  s.fitness.limits = ChainLimits{row.maxStates, memory.chains / searchBatch};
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
  // Built first, because the policy is moved away into evaluatePolicyRow further down.
  const Candidate candidate{policy->priorityList, policy->ssPairs, policy->policyClass,
                            policy->arcs};
  // The chain memory of this evaluation belongs to the question: an overflow under other limits
  // would not settle how this chain ends.
  const std::uint64_t chains = planRowMemory(limits.memory, policy->project, limits.evaluators,
                                             limits.runs, limits.maxStates)
                                   .chains;
  const bool known =
      limits.evaluators.exact && overflowMet(search, candidate, {limits.exactMaxStates, chains});
  // The limits came by value, so switching the chain off here leaves the caller's evaluators
  // alone.
  if (known) limits.evaluators.exact = false;
  RowFigures figures = evaluatePolicyRow(std::move(policy), workspace, limits);
  // Fills in the exact figures as an overflowing run would report them, from the chain the search
  // kept. A row that already has an error keeps its figures as they are.
  if (known && figures.error.empty()) {
    const ExactChainResult& r = search.overflow->chain;
    ExactFigures& e = figures.exact.emplace();
    e.status = EvaluatorStatus::overflow;
    e.levels = r.levels, e.largestLevel = r.largestLevel, e.states = r.totalStates;
    e.bytes = r.peakBytes;
    e.message = "Level " + std::to_string(r.levels) +
                " exceeds the states or the memory allowed (met in the search).";
  }
  return figures;
}

// The batch's policy 0 at 0.5/0.5, its durations as the batch's row takes
// them.
std::unique_ptr<DrawnPolicy> baselinePolicy(const Project& project, std::string_view streamName,
                                            const SearchRowSettings& settings) {
  const RowPolicy which{streamName, 0.5, 0.5, 0, settings.seed};
  std::unique_ptr<DrawnPolicy> policy = drawPolicy(project, Answers{which.switching, which.pairs});
  // Other laws draw their durations from the batch row's stream; under the exponential law the
  // policy keeps the stream drawPolicy gave it.
  if (!isExponential(settings.durations)) policy->stream = rowStream(which);
  return policy;
}

}  // namespace

// Planned with no memory and an empty project, so the amount depends on the settings alone and is
// the same for each readable input.
std::uint64_t searchRowBytes(const SearchRowSettings& settings) {
  return planRowMemory(0, Project{}, finalEvaluators, settings.runs, 0).least();
}

SearchFigures searchRow(const Project& project, std::string_view streamName,
                        const SearchRowSettings& settings, const LaneShare& share,
                        RowWorkspace& workspace,
                        const std::function<void(const TracePoint&)>& trace) {
  SearchFigures figures;
  // Asked before the search space or a policy is built, so that an oversized project ends as an
  // error row instead of exhausting memory. Tables of exactly the allowed size pass.
  if (const std::uint64_t tables = policyTableBytes(project); tables > share.memory) {
    figures.best.error = "The project is too large for memory: the tables of its " +
                         std::to_string(project.activityCount) + " activities need up to " +
                         megabytesText(tables) + ", more than --memory allows.";
    return figures;
  }
  // A given policy leaves searched false, which later blanks the fitness and search value columns.
  if (settings.policy) {
    figures.search.best = *settings.policy;
  } else {
    SearchSpace space = buildSearchSpace(project);
    std::string refused;
    std::optional<DurationModel> durations =
        durationModelFor(space.project, settings.durations, refused);
    if (!durations) {
      figures.best.error = refused;
      return figures;
    }
    // The model must be in the space before searchPolicy is given it.
    space.durations = std::move(*durations);
    figures.search = searchPolicy(space, searchSettings(settings, streamName, share, trace));
    figures.searched = true;
  }
  const Candidate& best = figures.search.best;
  std::unique_ptr<DrawnPolicy> policy =
      makeClassPolicy(project, best.policyClass, best.priorityList, best.ssPairs, best.arcs);
  // The final simulation gets a key of its own. On the draws the policy was selected by, its mean
  // would look better than it is.
  policy->stream = searchStreamKey(settings.seed, streamName, SearchStreamUse::bestDurations);
  const EvaluatorSet& final = settings.final;
  if (final.exact || final.sim || final.pert)
    figures.best = finalFigures(
        std::move(policy), figures.search, workspace,
        finalLimits(settings, share,
                    {.merged = false, .sim = final.sim, .exact = final.exact, .pert = final.pert}));
  // A bound alone calls for no baseline, because the baseline is compared by its exact or
  // simulated mean.
  figures.baselineEvaluated = settings.baseline && (final.exact || final.sim);
  if (figures.baselineEvaluated)
    figures.baseline = finalFigures(
        baselinePolicy(project, streamName, settings), figures.search, workspace,
        finalLimits(settings, share,
                    {.merged = false, .sim = final.sim, .exact = final.exact, .pert = false}));
  // The chain memory is planned from the lane's whole share, with room left for the simulation's
  // makespans.
  if (settings.optimal)
    figures.optimal = optimalFigures(
        project, settings.durations,
        planRowMemory(share.memory, project, finalEvaluators, settings.runs, 0).chains, share.pool,
        {}, {});
  return figures;
}

}  // namespace srcpsp
