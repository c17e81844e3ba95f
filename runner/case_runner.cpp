/*
 * Evaluates one drawn policy by up to four evaluators and gathers their figures, times and
 * statuses in one CaseOutcome. evaluatePolicy fixes the order: chains that cannot take the
 * durations are struck out, the workspace is fitted, then come the merged chain, the exact chain,
 * the pert bound and the simulation. A stop from the store or the merged chain ends the case early
 * if the limits say so. The workspace is carried from case to case, so its scratch and store are
 * made anew only where they do not fit.
 */
#include "runner/case_runner.h"

#include <algorithm>
#include <climits>

#include "evaluation/merged_chain.h"
#include "evaluation/pert_bound.h"
#include "project/activity_set.h"

namespace srcpsp {
namespace {

// The steady clock never goes backwards, so adjustments of the system time cannot distort the
// figures.
double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int blockCountOf(const Project& project) { return blockCountFor(project.activityCount); }

// The capacity must match exactly, so even a larger store is replaced. The null test keeps a store
// without its arrays from passing as a fit.
bool storeFits(const StateStore& store, const Project& p, const CaseLimits& limits) {
  return store.activityCount == p.activityCount && store.resourceCount == p.resourceCount &&
         store.capacity == limits.maxStates && store.level[0].time != nullptr;
}

// The compact merged chain's figures as a generation reports them; false
// where the chain could not be held at all (tooLarge).
ChainStatus compactGeneration(const DrawnPolicy& policy, const CaseLimits& limits,
                              CaseOutcome& outcome) {
  // State count and memory budget are the case's own, while the spill directory and the stop are
  // shared with the exact chains through exactLimits.
  const ChainLimits chainLimits{limits.maxStates, limits.memoryBudget, false,
                                limits.exactLimits.spillDirectory, limits.exactLimits.stop};
  const MergedChainResult m = evaluateMergedChain(policy.tables, chainLimits, limits.pool);
  outcome.mergedStartOrderTooLong = m.startOrderTooLong;
  outcome.mergedMessage = m.message;
  Generation& g = outcome.generation;
  g.overflow = m.status == ChainStatus::overflow;
  g.levels = m.levels;
  // The chain counts in long long and the report in int, so a level of 3,000,000,000 states is
  // shown as 2,147,483,647 instead of wrapping.
  g.largestLevel = static_cast<int>(std::min<long long>(m.largestLevel, INT_MAX));
  g.totalStates = m.totalStates;
  g.stallProbability = m.stallProbability;
  g.reported.probability = m.probability;
  g.reported.time = m.time;
  return m.status;
}

void evaluateMerged(const DrawnPolicy& policy, CaseWorkspace& workspace, const CaseLimits& limits,
                    const CaseHooks& hooks, CaseOutcome& outcome) {
  const auto start = std::chrono::steady_clock::now();
  // Stays ok when the dialogue's store is used, so the checks on compact below fall through and
  // only the overflow flag and the stall probability decide.
  ChainStatus compact = ChainStatus::ok;
  if (limits.compactMerged)
    compact = compactGeneration(policy, limits, outcome);
  else
    outcome.generation =
        generateStates(workspace.store, workspace.scratch, policy.tables, hooks.progress);
  outcome.mergedSeconds = secondsSince(start);
  // Neither ending sets outcome.stop, so the evaluators that follow still run, even with
  // stopAtFirstStop.
  if (compact == ChainStatus::spillFailed || compact == ChainStatus::stopped) {
    outcome.merged = compact == ChainStatus::spillFailed ? EvaluatorStatus::spillFailed
                                                         : EvaluatorStatus::notRun;
    return;
  }
  if (compact == ChainStatus::tooLarge) {
    outcome.merged = EvaluatorStatus::tooLarge;
    outcome.stop = CaseStop::storeTooLarge;
    return;
  }
  if (outcome.generation.overflow) {
    outcome.merged = EvaluatorStatus::overflow;
    outcome.stop = CaseStop::stateOverflow;
    return;
  }
  // A stall is only a status here, not a stop, so the simulation can still run and name the
  // blocked run and activity. The hook is called in both cases, but not after an overflow.
  outcome.merged =
      outcome.generation.stallProbability > 0.0 ? EvaluatorStatus::stall : EvaluatorStatus::ok;
  if (hooks.mergedEvaluated) hooks.mergedEvaluated(outcome.generation);
}

// A stream, if the policy has one, takes precedence over its dialogue source.
DurationSource durationsOf(const DrawnPolicy& policy) {
  return policy.stream ? streamDurations(*policy.stream) : dialogueDurations(policy.source);
}

void simulate(const DrawnPolicy& policy, const CaseLimits& limits, CaseWorkspace& workspace,
              CaseOutcome& outcome) {
  const auto start = std::chrono::steady_clock::now();
  SimulationPlan plan;
  prepareSimulation(plan, policy.tables, limits.simulationRuns);
  // Qualified because the function in this file bears the same name; this is the one from
  // simulation.h.
  outcome.simulated = srcpsp::simulate(plan, workspace.simulation, durationsOf(policy),
                                       limits.simulationRuns, limits.pool);
  // Quantiles are taken from the makespans this run left in the workspace, which the next case
  // overwrites. Their time is counted in simulationSeconds.
  if (limits.quantiles && !outcome.simulated.stalled)
    outcome.quantiles = makespanQuantiles(workspace.simulation);
  outcome.simulationSeconds = secondsSince(start);
  outcome.simulation = outcome.simulated.stalled ? EvaluatorStatus::stall : EvaluatorStatus::ok;
  if (outcome.simulated.stalled) outcome.stop = CaseStop::stalled;
}

// Records its ending only as a status and never sets outcome.stop, as does evaluatePert, so a
// chain that overflows or stalls does not hold back the simulation.
void evaluateExact(const DrawnPolicy& policy, const CaseLimits& limits, CaseOutcome& outcome) {
  const auto start = std::chrono::steady_clock::now();
  outcome.exactChain = evaluateExactChain(policy.tables, limits.exactLimits, limits.pool);
  outcome.exactSeconds = secondsSince(start);
  outcome.exact = statusOf(outcome.exactChain);
}

// Works from the project and its duration model, not from the policy's tables as the other
// evaluators do.
void evaluatePert(const DrawnPolicy& policy, const CaseLimits& limits, CaseOutcome& outcome) {
  const auto start = std::chrono::steady_clock::now();
  outcome.pertBound =
      evaluatePertBound(policy.project, policy.durations, limits.exactLimits, limits.pool);
  outcome.pertSeconds = secondsSince(start);
  outcome.pert = statusOf(outcome.pertBound);
}

bool stopsHere(const CaseOutcome& outcome, const CaseLimits& limits) {
  return outcome.stop != CaseStop::none && limits.stopAtFirstStop;
}

// The limits without the chains that cannot take the policy's durations,
// whose statuses say so.
CaseLimits chainsTaking(const DurationModel& durations, CaseLimits limits, CaseOutcome& outcome) {
  // Switches a chain off in the local copy of the limits, so the caller's limits stay as they
  // were. A chain that was not asked for keeps notRun, and only one that was asked for and refused
  // becomes notMarkovian.
  const auto drop = [&](bool& asked, ChainKind kind, EvaluatorStatus& status) {
    if (!asked || chainTakes(kind, durations)) return;
    asked = false;
    status = EvaluatorStatus::notMarkovian;
  };
  drop(limits.evaluators.merged, ChainKind::merged, outcome.merged);
  drop(limits.evaluators.exact, ChainKind::exact, outcome.exact);
  drop(limits.evaluators.pert, ChainKind::pert, outcome.pert);
  return limits;
}

}  // namespace

const char* statusText(EvaluatorStatus status) {
  switch (status) {
    case EvaluatorStatus::ok:
      return "ok";
    case EvaluatorStatus::overflow:
      return "overflow";
    case EvaluatorStatus::tooLarge:
      return "too-large";
    case EvaluatorStatus::stall:
      return "stall";
    case EvaluatorStatus::notMarkovian:
      return "not-markovian";
    case EvaluatorStatus::spillFailed:
      return "spill-failed";
    case EvaluatorStatus::notRun:
      break;
  }
  return "";
}

std::uint64_t storeBytesFor(const Project& project, const CaseLimits& limits) {
  return stateStoreBytes(project.activityCount, project.resourceCount, blockCountOf(project),
                         limits.maxStates);
}

// The scratch is fitted in every case, the store only if the merged chain is to run on it: with
// the compact chain, or with no merged chain, a store of the wrong size is left alone.
CaseStop prepareWorkspace(CaseWorkspace& w, const Project& p, const CaseLimits& limits) {
  const int blocks = blockCountOf(p);
  if (!fits(w.scratch, p.activityCount, p.resourceCount, blocks))
    w.scratch = createGenerationScratch(p.activityCount, p.resourceCount, blocks);
  if (!limits.evaluators.merged || limits.compactMerged || storeFits(w.store, p, limits))
    return CaseStop::none;
  // The old store is given up before the new one is made, so that the two need not fit in memory
  // together.
  w.store = StateStore{};
  if (createStateStore(w.store, p.activityCount, p.resourceCount, blocks, limits.maxStates,
                       limits.memoryBudget) == StoreCreation::created)
    return CaseStop::none;
  // Leaves an empty store behind, not one half made, so the next case starts from a clean state.
  w.store = StateStore{};
  return CaseStop::storeTooLarge;
}

CaseOutcome evaluatePolicy(std::unique_ptr<DrawnPolicy> policy, CaseWorkspace& workspace,
                           const CaseLimits& asked, const CaseHooks& hooks) {
  CaseOutcome outcome;
  outcome.policy = std::move(policy);
  // Refers to the policy now owned by outcome, so it stays valid to the end, and every return
  // hands the policy back to the caller.
  const DrawnPolicy& drawn = *outcome.policy;
  const CaseLimits limits = chainsTaking(drawn.durations, asked, outcome);
  if (prepareWorkspace(workspace, drawn.project, limits) == CaseStop::storeTooLarge) {
    outcome.stop = CaseStop::storeTooLarge;
    outcome.storeBytes = storeBytesFor(drawn.project, limits);
    outcome.merged = EvaluatorStatus::tooLarge;
    // Without stopAtFirstStop the case goes on: merged is already tooLarge, so the test for notRun
    // below skips that chain and the others still run.
    if (limits.stopAtFirstStop) return outcome;
  }
  // Ends the case whatever stopAtFirstStop says, and before the policyDrawn hook, so no front end
  // is shown such a policy.
  if (drawn.endless) {
    outcome.stop = CaseStop::endlessPasses;
    return outcome;
  }
  if (hooks.policyDrawn) hooks.policyDrawn(drawn);
  if (limits.evaluators.merged && outcome.merged == EvaluatorStatus::notRun)
    evaluateMerged(drawn, workspace, limits, hooks, outcome);
  if (stopsHere(outcome, limits)) return outcome;
  // Must follow the merged chain, which fills the store, and is done only if a chain that can use
  // the memory will run.
  if (limits.releaseStoreBeforeChains && (limits.evaluators.exact || limits.evaluators.pert))
    workspace.store = StateStore{};
  if (limits.evaluators.exact) evaluateExact(drawn, limits, outcome);
  if (limits.evaluators.pert) evaluatePert(drawn, limits, outcome);
  if (limits.evaluators.sim) simulate(drawn, limits, workspace, outcome);
  return outcome;
}

CaseOutcome runCase(const Project& project, const CaseRequest& request, CaseWorkspace& workspace,
                    const CaseLimits& limits, const CaseHooks& hooks) {
  std::unique_ptr<DrawnPolicy> policy =
      request.stream ? drawStreamPolicy(project, request.answers, *request.stream)
                     : drawPolicy(project, request.answers);
  return evaluatePolicy(std::move(policy), workspace, limits, hooks);
}

// The stall probability counts only for a chain that finished. The other endings are decided by
// the status alone, whatever the result holds.
EvaluatorStatus statusOf(const ExactChainResult& result) {
  switch (result.status) {
    case ChainStatus::overflow:
      return EvaluatorStatus::overflow;
    case ChainStatus::tooLarge:
      return EvaluatorStatus::tooLarge;
    case ChainStatus::spillFailed:
      return EvaluatorStatus::spillFailed;
    case ChainStatus::stopped:  // the row is given up
      return EvaluatorStatus::notRun;
    case ChainStatus::ok:
      break;
  }
  return result.stallProbability > 0.0 ? EvaluatorStatus::stall : EvaluatorStatus::ok;
}

}  // namespace srcpsp
