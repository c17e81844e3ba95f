#include "experiment/row_evaluation.h"

#include <algorithm>

#include "evaluation/chain_state.h"
#include "experiment/fingerprint.h"
#include "experiment/number_format.h"
#include "policy/stream_source.h"

namespace srcpsp {
namespace {

const char* const endlessPasses =
    "The switching passes would never end: with this switching parameter the random draws "
    "repeat before one stops them; choose a smaller one.";

// The normal quantile of the two-sided 95% interval of the mean.
constexpr double confidence95 = 1.959963984540054;

std::string megabytes(std::uint64_t bytes) {
  return std::to_string((bytes + 999999) / 1000000) + " MB";
}

CaseLimits caseLimits(const RowLimits& limits) {
  CaseLimits c;
  c.maxStates = limits.maxStates;
  c.simulationRuns = limits.runs;
  c.memoryBudget = limits.storeBudget;
  c.quantiles = limits.evaluators.sim;
  c.evaluateMerged = limits.evaluators.merged;
  c.compactMerged = limits.compactMerged();
  c.simulate = limits.evaluators.sim;
  c.evaluateExact = limits.evaluators.exact;
  c.evaluatePert = limits.evaluators.pert;
  c.exactLimits = ExactChainLimits{limits.exactMaxStates, limits.exactBudget};
  c.pool = limits.pool;
  c.stopAtFirstStop = false;
  return c;
}

CaseRequest caseRequest(const RowPolicy& which) {
  CaseRequest request;
  request.answers = Answers{which.switching, which.pairs};
  if (which.policy > 0)
    request.stream =
        streamKey(which.seed, which.streamName, which.switching, which.pairs, which.policy);
  return request;
}

MergedFigures mergedFigures(const Project& project, const CaseOutcome& o, const RowLimits& limits) {
  MergedFigures merged;
  if (o.merged == EvaluatorStatus::tooLarge && o.mergedStartOrderTooLong) {
    merged.status = MergedStatus::tooLarge;
    merged.levels = o.generation.levels;
    merged.largestLevel = o.generation.largestLevel;
    merged.seconds = o.mergedSeconds;
    merged.message = "More than " + std::to_string(mostOrdered) +
                     " activities are in progress at once: the merged chain's states cannot "
                     "hold their start order.";
    return merged;
  }
  if (o.merged == EvaluatorStatus::tooLarge) {
    merged.status = MergedStatus::tooLarge;
    merged.message = "The project is too large for memory: the exact evaluation needs " +
                     megabytes(mergedStoreBytes(project, limits.maxStates)) +
                     " beside the simulation, more than --memory allows.";
    return merged;
  }
  const Generation& g = o.generation;
  merged.levels = g.levels;
  merged.largestLevel = g.largestLevel;
  merged.seconds = o.mergedSeconds;
  if (o.merged == EvaluatorStatus::overflow) {
    merged.status = MergedStatus::overflow;
    // The dialogue's words for its own store; the compact chain is bounded by
    // memory too.
    merged.message =
        limits.compactMerged()
            ? "Level " + std::to_string(g.levels + 1) + " exceeds the states or the memory allowed."
            : "Number of states (" + std::to_string(limits.maxStates) +
                  ") exceeds maximum number of states (" + std::to_string(limits.maxStates) + ").";
    return merged;
  }
  merged.probability = g.reported.probability;
  merged.makespan = g.reported.time;
  if (o.merged == EvaluatorStatus::stall) {
    merged.status = MergedStatus::stall;
    merged.message = "Some paths of the chain stop with nothing in progress: probability " +
                     shortestText(g.stallProbability) + ".";
  }
  return merged;
}

SimFigures simFigures(const CaseOutcome& o, const RowLimits& limits) {
  SimFigures sim;
  sim.runs = limits.runs;
  sim.seconds = o.simulationSeconds;
  if (o.simulation == EvaluatorStatus::stall) {
    const SimulationResult& r = o.simulated;
    sim.status = SimStatus::stall;
    sim.message = "The policy cannot finish the project: in simulated run " +
                  std::to_string(r.stalledRun + 1) + " nothing is in progress and activity " +
                  std::to_string(r.blockedActivity) + " can never start.";
    return sim;
  }
  const SimulationResult& r = o.simulated;
  sim.mean = r.meanMakespan;
  sim.standardError = r.standardError;
  sim.ciLow = r.meanMakespan - confidence95 * r.standardError;
  sim.ciHigh = r.meanMakespan + confidence95 * r.standardError;
  sim.p50 = o.quantiles.p50;
  sim.p90 = o.quantiles.p90;
  sim.p95 = o.quantiles.p95;
  sim.p99 = o.quantiles.p99;
  sim.max = o.quantiles.largest;
  return sim;
}

ExactFigures exactFigures(EvaluatorStatus status, const ExactChainResult& r, double seconds) {
  ExactFigures e;
  e.levels = r.levels;
  e.largestLevel = r.largestLevel;
  e.states = r.totalStates;
  e.bytes = r.peakBytes;
  e.seconds = seconds;
  if (status == EvaluatorStatus::tooLarge) {
    e.status = MergedStatus::tooLarge;
    e.message = "The chain does not fit the memory its row may take.";
    return e;
  }
  if (status == EvaluatorStatus::overflow) {
    e.status = MergedStatus::overflow;
    e.message = "Level " + std::to_string(r.levels) + " exceeds the states or the memory allowed.";
    return e;
  }
  e.probability = r.finishProbability;
  e.stallProbability = r.stallProbability;
  if (r.finishProbability > 0.0)
    e.makespan = r.meanMakespan, e.standardDeviation = r.standardDeviation;
  if (status == EvaluatorStatus::stall) {
    e.status = MergedStatus::stall;
    e.message = "The policy stalls with probability " + shortestText(r.stallProbability) + ".";
  }
  return e;
}

// The makespans are those the workspace keeps from this case's simulation.
FigureData figureData(const CaseOutcome& o, SimulationWorkspace& simulation) {
  const DrawnPolicy& policy = *o.policy;
  FigureData data{policy.priorityList, policy.ssPairs, listSchedule(policy.project, policy.tables),
                  std::nullopt};
  if (o.simulation == EvaluatorStatus::ok)
    data.distribution = makespanDistribution(simulation.makespans.get(), simulation.completedRuns);
  return data;
}

}  // namespace

std::uint64_t mergedStoreBytes(const Project& project, int maxStates) {
  CaseLimits limits;
  limits.maxStates = maxStates;
  return storeBytesFor(project, limits);
}

std::uint64_t simulationBytes(int runs) { return 8ull * static_cast<std::uint64_t>(runs); }

RowFigures evaluatePolicyRow(std::unique_ptr<DrawnPolicy> policy, RowWorkspace& workspace,
                             const RowLimits& limits) {
  const Project& project = policy->project;
  CaseLimits caseLimit = caseLimits(limits);
  // The dialogue's store stays with the worker while the exact chains run;
  // the compact merged chain takes the chains' budget as they do.
  const std::uint64_t store = limits.evaluators.merged && !limits.compactMerged()
                                  ? mergedStoreBytes(project, limits.maxStates)
                                  : 0;
  caseLimit.exactLimits.memoryBudget = limits.exactBudget - std::min(limits.exactBudget, store);
  if (limits.compactMerged()) caseLimit.memoryBudget = caseLimit.exactLimits.memoryBudget;
  const CaseOutcome o = evaluatePolicy(std::move(policy), workspace.caseWorkspace, caseLimit);
  RowFigures figures;
  if (o.stop == CaseStop::endlessPasses) {
    figures.error = endlessPasses;
    return figures;
  }
  figures.ssPairs = static_cast<int>(o.policy->ssPairs.size());
  figures.fingerprint = policyFingerprint(o.policy->priorityList, o.policy->ssPairs);
  figures.policyText = policyText(o.policy->priorityList, o.policy->ssPairs);
  if (limits.evaluators.merged) figures.merged = mergedFigures(o.policy->project, o, limits);
  if (limits.evaluators.sim) figures.sim = simFigures(o, limits);
  if (limits.evaluators.exact) figures.exact = exactFigures(o.exact, o.exactChain, o.exactSeconds);
  if (limits.evaluators.pert) figures.pert = exactFigures(o.pert, o.pertBound, o.pertSeconds);
  if (limits.figures) figures.figureData = figureData(o, workspace.caseWorkspace.simulation);
  return figures;
}

RowFigures evaluateRow(const Project& project, const RowPolicy& which, RowWorkspace& workspace,
                       const RowLimits& limits) {
  const CaseRequest request = caseRequest(which);
  return evaluatePolicyRow(request.stream
                               ? drawStreamPolicy(project, request.answers, *request.stream)
                               : drawPolicy(project, request.answers),
                           workspace, limits);
}

}  // namespace srcpsp
