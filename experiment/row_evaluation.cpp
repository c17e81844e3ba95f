/*
 * Computes the figures of one batch row. evaluateRow draws a policy and evaluateGivenRow builds
 * one from a given list; both first hold the project's policy tables against the row's memory, and
 * both end in evaluatePolicyRow. That sets the durations, runs the case once and turns its
 * CaseOutcome into a RowFigures, one optional part per evaluator asked for. What spoils the whole
 * row goes into its error text, while an evaluator that stops reports this in its own status and
 * message.
 */
#include "experiment/row_evaluation.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <utility>

#include "evaluation/chain_state.h"
#include "experiment/fingerprint.h"
#include "experiment/number_format.h"
#include "policy/stream_source.h"
#include "runner/stop_messages.h"

namespace srcpsp {
namespace {

// The normal quantile of the two-sided 95% interval of the mean.
constexpr double confidence95 = 1.959963984540054;

CaseLimits caseLimits(const Project& project, const RowLimits& limits) {
  // The row's memory is divided once, and the case's limits below all draw on this one plan.
  const RowMemory memory =
      planRowMemory(limits.memory, project, limits.evaluators, limits.runs, limits.maxStates);
  CaseLimits c;
  c.maxStates = limits.maxStates;
  c.simulationRuns = limits.runs;
  // The compact store is bounded like the exact chains and takes their share of the plan; the
  // dialogue's store has a budget of its own.
  c.memoryBudget = limits.compactMerged() ? memory.chains : memory.storeBudget;
  c.releaseStoreBeforeChains = memory.storeGivenUp;
  c.quantiles = limits.evaluators.sim;
  c.evaluators = limits.evaluators;
  c.compactMerged = limits.compactMerged();
  c.exactLimits =
      ChainLimits{limits.exactMaxStates, memory.chains, false, limits.spillDirectory, limits.stop};
  c.pool = limits.pool;
  c.stopAtFirstStop = false;
  return c;
}

CaseRequest caseRequest(const RowPolicy& which) {
  CaseRequest request;
  request.answers = Answers{which.switching, which.pairs};
  // Without a stream, evaluateRow draws policy 0 by drawPolicy; with one, by drawStreamPolicy.
  if (which.policy > 0) request.stream = rowStream(which);
  return request;
}

// The figures of a chain that cannot take the law: its status and message.
template <class Figures>
Figures notMarkovian(const RowLimits& limits) {
  // Only status and message are set. The optional figures stay empty, which later checks read as
  // not computed.
  Figures figures;
  figures.status = EvaluatorStatus::notMarkovian;
  figures.message = notMarkovianMessage(limits.durations.text);
  return figures;
}

// The policy's durations under the row's law; the message where it cannot
// hold for the project.
std::string useRowDurations(DrawnPolicy& policy, const ChosenLaw& law) {
  // The exponential law needs no model, so the policy is left as it came.
  if (isExponential(law)) return {};
  std::string message;
  std::optional<DurationModel> model = durationModelFor(policy.project, law, message);
  if (!model) return message;
  useDurations(policy, std::move(*model));
  return {};
}

SimFigures simFigures(const CaseOutcome& o, const RowLimits& limits) {
  SimFigures sim;
  sim.runs = limits.runs;
  sim.seconds = o.simulationSeconds;
  // A stalled simulation reports its runs and its time but no estimates; they stay empty instead
  // of showing a mean over unfinished work.
  if (o.simulation == EvaluatorStatus::stall) {
    const SimulationResult& r = o.simulated;
    sim.status = EvaluatorStatus::stall;
    sim.message = cannotFinishMessage(r);
    return sim;
  }
  const SimulationResult& r = o.simulated;
  sim.mean = r.meanMakespan;
  sim.standardError = r.standardError;
  // With a mean of 100 and a standard error of 2 the half width is about 3.92, so the interval
  // runs from 96.08 to 103.92. A nan standard error makes both bounds nan.
  sim.ciLow = r.meanMakespan - confidence95 * r.standardError;
  sim.ciHigh = r.meanMakespan + confidence95 * r.standardError;
  sim.p50 = o.quantiles.p50;
  sim.p90 = o.quantiles.p90;
  sim.p95 = o.quantiles.p95;
  sim.p99 = o.quantiles.p99;
  sim.max = o.quantiles.largest;
  return sim;
}

// The makespans are those the workspace keeps from this case's simulation.
FigureData figureData(const CaseOutcome& o, SimulationWorkspace& simulation) {
  const DrawnPolicy& policy = *o.policy;
  FigureData data{policy.priorityList, policy.ssPairs, listSchedule(policy.project, policy.tables),
                  std::nullopt};
  // Read before the workspace serves another case, whose simulation would replace these makespans.
  // Without a finished simulation the distribution stays empty.
  if (o.simulation == EvaluatorStatus::ok)
    data.distribution = makespanDistribution(simulation.makespans.get(), simulation.completedRuns);
  return data;
}

using NamedFigure = std::pair<const char*, std::optional<double>>;

// The first of the figures that is not a finite double, as "name value".
std::string firstNonFinite(const char* evaluator, std::initializer_list<NamedFigure> figures) {
  // Empty figures are passed over, as they were not computed. An infinite makespan of the exact
  // chain gives "exact makespan inf". The nan test comes first because nan > 0 is false and would
  // be named "-inf".
  for (const auto& [name, value] : figures)
    if (value && !std::isfinite(*value))
      return std::string(evaluator) + " " + name + " " +
             (std::isnan(*value) ? "nan"
              : *value > 0       ? "inf"
                                 : "-inf");
  return {};
}

// Serves the exact chain and the bound alike; the evaluator's name tells them apart in the
// message.
std::string nonFiniteIn(const char* evaluator, const ExactFigures& e) {
  return firstNonFinite(evaluator, {{"probability", e.probability},
                                    {"makespan", e.makespan},
                                    {"sd", e.standardDeviation},
                                    {"stall", e.stallProbability}});
}

// A simulation of one run has no standard error: it is nan by right.
std::string nonFiniteIn(const SimFigures& s) {
  // The interval's bounds are computed from the standard error and are nan along with it, so all
  // three are skipped for a single run. The figures below are checked for any number of runs.
  const std::string spread =
      s.runs > 1
          ? firstNonFinite(
                "sim", {{"stderr", s.standardError}, {"ci_low", s.ciLow}, {"ci_high", s.ciHigh}})
          : std::string();
  if (!spread.empty()) return spread;
  return firstNonFinite("sim", {{"mean", s.mean},
                                {"p50", s.p50},
                                {"p90", s.p90},
                                {"p95", s.p95},
                                {"p99", s.p99},
                                {"max", s.max}});
}

// The first figure of the row that left the range of doubles (durations
// far beyond it, or so small that their rates overflow), or empty.
std::string nonFiniteFigure(const RowFigures& f) {
  // Each later evaluator is looked at only while nothing was found, so the message names a single
  // figure.
  std::string found;
  if (f.merged)
    found = firstNonFinite(
        "merged", {{"probability", f.merged->probability}, {"makespan", f.merged->makespan}});
  if (found.empty() && f.sim) found = nonFiniteIn(*f.sim);
  if (found.empty() && f.exact) found = nonFiniteIn("exact", *f.exact);
  if (found.empty() && f.pert) found = nonFiniteIn("pert", *f.pert);
  return found;
}

}  // namespace

MergedFigures mergedFigures(const Project& project, const CaseOutcome& o, const RowLimits& limits) {
  if (o.merged == EvaluatorStatus::notMarkovian) return notMarkovian<MergedFigures>(limits);
  MergedFigures merged;
  // Has to come before the general tooLarge case: here the number of activities in progress is the
  // limit, not memory, so shortOfMemory stays false. The chain did run, so its levels and time are
  // reported.
  if (o.merged == EvaluatorStatus::tooLarge && o.mergedStartOrderTooLong) {
    merged.status = EvaluatorStatus::tooLarge;
    merged.levels = o.generation.levels;
    merged.largestLevel = o.generation.largestLevel;
    merged.seconds = o.mergedSeconds;
    merged.message = "More than " + std::to_string(mostOrdered) +
                     " activities are in progress at once: the merged chain's states cannot "
                     "hold their start order.";
    return merged;
  }
  if (o.merged == EvaluatorStatus::tooLarge) {
    merged.status = EvaluatorStatus::tooLarge;
    // Read by shortOfMemory(const RowFigures&), which cannot tell from the status alone why the
    // merged chain stopped.
    merged.shortOfMemory = true;
    // The dialogue's store has a size to name; the compact chain's need
    // grows with its levels.
    merged.message = limits.compactMerged()
                         ? "The merged chain does not fit the memory its row may take."
                         : "The project is too large for memory: the merged chain needs " +
                               megabytesText(mergedStoreBytes(project, limits.maxStates)) +
                               " beside the simulation, more than --memory allows.";
    return merged;
  }
  if (o.merged == EvaluatorStatus::spillFailed) {
    merged.status = EvaluatorStatus::spillFailed;
    merged.seconds = o.mergedSeconds;
    merged.message = o.mergedMessage;
    return merged;
  }
  const Generation& g = o.generation;
  merged.levels = g.levels;
  merged.largestLevel = g.largestLevel;
  merged.seconds = o.mergedSeconds;
  if (o.merged == EvaluatorStatus::overflow) {
    merged.status = EvaluatorStatus::overflow;
    // Only the compact store is bounded by memory as well as by states. In the dialogue's store an
    // overflow means that maxStates was reached, which is no shortage of memory.
    merged.shortOfMemory = limits.compactMerged();
    // The dialogue's words for its own store; the compact chain is bounded by
    // memory too.
    merged.message = limits.compactMerged() ? "Level " + std::to_string(g.levels + 1) +
                                                  " exceeds the states or the memory allowed."
                                            : stateOverflowMessage(limits.maxStates);
    return merged;
  }
  // Reached with status ok or stall: the cases that returned above leave probability and makespan
  // empty. A stalled chain keeps both figures and adds its message.
  merged.probability = g.reported.probability;
  merged.makespan = g.reported.time;
  if (o.merged == EvaluatorStatus::stall) {
    merged.status = EvaluatorStatus::stall;
    merged.message = "Some paths of the chain stop with nothing in progress: probability " +
                     shortestText(g.stallProbability) + ".";
  }
  return merged;
}

ExactFigures exactFigures(EvaluatorStatus status, const ExactChainResult& r, double seconds,
                          const RowLimits& limits) {
  if (status == EvaluatorStatus::notMarkovian) return notMarkovian<ExactFigures>(limits);
  ExactFigures e;
  // Set before the status is looked at, so a chain that was stopped still shows its levels,
  // states, bytes and time. The probabilities and the makespan follow only when no early return is
  // taken.
  e.levels = r.levels;
  e.largestLevel = r.largestLevel;
  e.states = r.totalStates;
  e.bytes = r.peakBytes;
  e.seconds = seconds;
  if (status == EvaluatorStatus::tooLarge) {
    e.status = EvaluatorStatus::tooLarge;
    e.message = "The chain does not fit the memory its row may take.";
    return e;
  }
  if (status == EvaluatorStatus::spillFailed) {
    e.status = EvaluatorStatus::spillFailed;
    e.message = r.message;
    return e;
  }
  if (status == EvaluatorStatus::overflow) {
    e.status = EvaluatorStatus::overflow;
    e.message = "Level " + std::to_string(r.levels) + " exceeds the states or the memory allowed.";
    return e;
  }
  e.probability = r.finishProbability;
  e.stallProbability = r.stallProbability;
  // The mean and the deviation are those of the runs that finish. At a finish probability of 0
  // there are none, so both stay empty and are not reported as 0.
  if (r.finishProbability > 0.0)
    e.makespan = r.meanMakespan, e.standardDeviation = r.standardDeviation;
  if (status == EvaluatorStatus::stall) {
    e.status = EvaluatorStatus::stall;
    e.message = "The policy stalls with probability " + shortestText(r.stallProbability) + ".";
  }
  return e;
}

StreamKey rowStream(const RowPolicy& which) {
  // The policy class is not part of the key: the same policy evaluated in two classes gets the
  // same stream, so their simulated durations are comparable.
  return streamKey(which.seed, which.streamName, which.switching, which.pairs, which.policy);
}

std::uint64_t mergedStoreBytes(const Project& project, int maxStates) {
  CaseLimits limits;
  limits.maxStates = maxStates;
  return storeBytesFor(project, limits);
}

bool spillFailed(const RowFigures& f) {
  // An evaluator that was not asked for is empty and counts as not failed. The simulation is left
  // out, as it is no chain and has no levels to spill.
  const auto failed = [](const auto& e) { return e && e->status == EvaluatorStatus::spillFailed; };
  return failed(f.merged) || failed(f.exact) || failed(f.pert);
}

bool shortOfMemory(const RowFigures& f) {
  // For the exact chain and the bound, both statuses count as short of memory. The merged chain
  // goes by its own flag, since its tooLarge can come from the start order and its overflow from
  // the state limit.
  const auto chainShort = [](const std::optional<ExactFigures>& e) {
    return e && (e->status == EvaluatorStatus::overflow || e->status == EvaluatorStatus::tooLarge);
  };
  return (f.merged && f.merged->shortOfMemory) || chainShort(f.exact) || chainShort(f.pert);
}

RowFigures evaluatePolicyRow(std::unique_ptr<DrawnPolicy> policy, RowWorkspace& workspace,
                             const RowLimits& limits) {
  RowFigures figures;
  figures.error = useRowDurations(*policy, limits.durations);
  if (!figures.error.empty()) return figures;
  // Has to be made before the next line moves the policy away. From then on the policy is reached
  // through o.policy.
  const CaseLimits caseLimit = caseLimits(policy->project, limits);
  const CaseOutcome o = evaluatePolicy(std::move(policy), workspace.caseWorkspace, caseLimit);
  // Checked before any figure is filled in, so the row carries nothing but its error.
  if (o.stop == CaseStop::endlessPasses) {
    figures.error = endlessPassesMessage;
    return figures;
  }
  figures.ssPairs = static_cast<int>(o.policy->ssPairs.size());
  figures.fingerprint = policyFingerprint(o.policy->policyClass, o.policy->priorityList,
                                          o.policy->ssPairs, o.policy->arcs);
  figures.policyText = policyText(o.policy->priorityList, o.policy->ssPairs);
  // Each part is filled only when its evaluator was asked for. An empty part means not asked for;
  // one that was asked for and failed is present with its status.
  if (limits.evaluators.merged) figures.merged = mergedFigures(o.policy->project, o, limits);
  if (limits.evaluators.sim) figures.sim = simFigures(o, limits);
  if (limits.evaluators.exact)
    figures.exact = exactFigures(o.exact, o.exactChain, o.exactSeconds, limits);
  if (limits.evaluators.pert)
    figures.pert = exactFigures(o.pert, o.pertBound, o.pertSeconds, limits);
  if (limits.figures) figures.figureData = figureData(o, workspace.caseWorkspace.simulation);
  if (const std::string found = nonFiniteFigure(figures); !found.empty()) {
    // One figure out of range drops the whole row, fingerprint and policy text included, so that a
    // row with an error never carries figures beside it.
    figures = RowFigures{};
    figures.error = "The figures leave the range of doubles (" + found +
                    "): the durations are too large or too small to evaluate.";
  }
  return figures;
}

namespace {

// The project's tables beyond the row's memory, as a message; empty where they fit.
std::string tablesBeyondMemory(const Project& project, const RowLimits& limits) {
  const std::uint64_t tables = policyTableBytes(project);
  // Tables of exactly the row's memory still fit. Both callers ask this before they draw or build
  // a policy.
  if (tables <= limits.memory) return {};
  return "The project is too large for memory: the tables of its " +
         std::to_string(project.activityCount) + " activities need up to " + megabytesText(tables) +
         ", more than --memory allows.";
}

// The drawn policy's list in another class, without its pairs; its source
// and stream go on as they were.
std::unique_ptr<DrawnPolicy> inClass(std::unique_ptr<DrawnPolicy> drawn, PolicyClass policyClass) {
  // Only ab has its list made feasible first; the other classes take the list in the order it was
  // drawn.
  std::vector<int> list = policyClass == PolicyClass::ab
                              ? feasibleList(drawn->project, drawn->priorityList)
                              : drawn->priorityList;
  std::unique_ptr<DrawnPolicy> policy =
      makeClassPolicy(drawn->project, policyClass, std::move(list), {}, {});
  // makeClassPolicy is given none of these three, so they are copied over. Otherwise the new
  // policy would lose the state that the draw left behind for the simulation.
  policy->source = drawn->source;
  policy->stream = drawn->stream;
  policy->passes = drawn->passes;
  return policy;
}

}  // namespace

RowFigures evaluateGivenRow(const Project& project, const RowPolicy& which,
                            const GivenPolicy& given, RowWorkspace& workspace,
                            const RowLimits& limits) {
  RowFigures figures;
  figures.error = tablesBeyondMemory(project, limits);
  if (!figures.error.empty()) return figures;
  std::unique_ptr<DrawnPolicy> policy =
      makeClassPolicy(project, given.policyClass, given.priorityList, given.ssPairs, given.arcs);
  RowPolicy first = which;
  // The copy changes the stream only: switching, pairs, seed and file name still enter the key, so
  // given policies share their runs where those four agree.
  first.policy = 0;  // every given policy of a file on the same runs
  policy->stream = rowStream(first);
  figures = evaluatePolicyRow(std::move(policy), workspace, limits);
  // Replaces the text that evaluatePolicyRow made from the list and the pairs. A row with an error
  // is left without a policy text.
  if (figures.error.empty()) figures.policyText = given.text;
  return figures;
}

RowFigures evaluateRow(const Project& project, const RowPolicy& which, RowWorkspace& workspace,
                       const RowLimits& limits) {
  if (std::string tooLarge = tablesBeyondMemory(project, limits); !tooLarge.empty()) {
    RowFigures figures;
    figures.error = std::move(tooLarge);
    return figures;
  }
  // The request holds a stream from policy 1 on, and that decides how the policy is drawn.
  const CaseRequest request = caseRequest(which);
  std::unique_ptr<DrawnPolicy> policy =
      request.stream ? drawStreamPolicy(project, request.answers, *request.stream)
                     : drawPolicy(project, request.answers);
  // Another law than the exponential simulates from a stream, and policy 0 was drawn without one.
  // It is set before inClass, which carries it over to the rebuilt policy.
  if (!isExponential(limits.durations)) policy->stream = rowStream(which);
  // An ss policy is evaluated as drawn. An endless one is not rebuilt either, whatever its class:
  // inClass does not copy that mark.
  if (which.policyClass == PolicyClass::ss || policy->endless)
    return evaluatePolicyRow(std::move(policy), workspace, limits);
  RowFigures figures =
      evaluatePolicyRow(inClass(std::move(policy), which.policyClass), workspace, limits);
  // The class name goes in front of the text, as in name, colon, blank, list. An ss row returned
  // above and has no such prefix; a row with an error keeps its text empty.
  if (figures.error.empty())
    figures.policyText = std::string(className(which.policyClass)) + ": " + figures.policyText;
  return figures;
}

}  // namespace srcpsp
