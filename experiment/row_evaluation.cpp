#include "experiment/row_evaluation.h"

#include <chrono>
#include <vector>

#include "evaluation/evaluation_report.h"
#include "evaluation/state_generation.h"
#include "experiment/fingerprint.h"
#include "experiment/number_format.h"
#include "policy/policy_tables.h"
#include "policy/priority_list.h"
#include "policy/ss_pairs.h"
#include "policy/start_tables.h"
#include "policy/stream_source.h"
#include "project/activity_set.h"
#include "project/precedence.h"
#include "project/rates.h"

namespace srcpsp {
namespace {

// A probability mass short of 1 by more than rounding: some path of the chain
// came to a state with nothing in progress.
constexpr double probabilityRounding = 1e-9;

const char* const endlessPasses =
    "The switching passes would never end: with this switching parameter the random draws "
    "repeat before one stops them; choose a smaller one.";

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string megabytes(std::uint64_t bytes) {
  return std::to_string((bytes + 999999) / 1000000) + " MB";
}

// The tables the start rule reads for one drawn policy; they point into each
// other, so a PolicyBuild stays in place.
struct PolicyBuild {
  ActivitySetTables sets;
  std::vector<double> rate;
  PrecedenceRelations relations;
  std::vector<int> priorityList;
  std::vector<SsPair> ssPairs;
  PolicyTables policy;
  StartRuleTables tables;
  bool endless = false;
};

// The dialogue's sequence: the list, the relations, the pairs, all draws
// from one source.
template <class Source>
void drawPolicy(const Project& project, const RowSpec& spec, Source& source, PolicyBuild& b) {
  PriorityDrawing drawing = drawPriorityList(project.activityCount, spec.switching, source);
  b.endless = drawing.endless;
  if (b.endless) return;
  b.priorityList = std::move(drawing.priorityList);
  b.ssPairs = drawSsPairs(project, b.sets, b.relations, b.priorityList, spec.pairs, source);
}

// The source the simulation starts from: the dialogue's after its policy
// draws. TODO: for policies from 1 the stream's own durations arrive with the
// simulation rework; until then they share policy 0's source.
RandomSource drawRowPolicy(const Project& project, const RowSpec& spec, PolicyBuild& b) {
  RandomSource source;
  if (spec.policy == 0) {
    drawPolicy(project, spec, source, b);
    return source;
  }
  PolicyBuild dialogue;
  dialogue.sets = b.sets;
  dialogue.relations = b.relations;
  drawPolicy(project, spec, source, dialogue);
  StreamSource stream{
      streamKey(spec.seed, spec.streamName, spec.switching, spec.pairs, spec.policy)};
  drawPolicy(project, spec, stream, b);
  return source;
}

bool storeFits(const StateStore& store, const Project& project, int blockCount, int capacity) {
  return store.capacity == capacity && store.activityCount == project.activityCount &&
         store.resourceCount == project.resourceCount && store.blockCount == blockCount;
}

// The workspace's store in the project's shape; false when it would not fit
// the budget (the old store is given back first).
bool prepareStore(RowWorkspace& workspace, const Project& project, int blockCount,
                  const RowLimits& limits) {
  if (storeFits(workspace.store, project, blockCount, limits.maxStates)) return true;
  workspace.store = StateStore{};
  if (createStateStore(workspace.store, project.activityCount, project.resourceCount, blockCount,
                       limits.maxStates, limits.storeBudget) == StoreCreation::created)
    return true;
  workspace.store = StateStore{};
  return false;
}

MergedFigures tooLarge(const Project& project, int blockCount, const RowLimits& limits) {
  MergedFigures merged;
  merged.status = MergedStatus::tooLarge;
  merged.message = "The project is too large for memory: the exact evaluation needs " +
                   megabytes(stateStoreBytes(project.activityCount, project.resourceCount,
                                             blockCount, limits.maxStates)) +
                   " beside the simulation, more than --memory allows.";
  return merged;
}

MergedFigures evaluateMerged(const Project& project, const PolicyBuild& b, RowWorkspace& workspace,
                             const RowLimits& limits) {
  const auto start = std::chrono::steady_clock::now();
  if (!prepareStore(workspace, project, b.sets.blockCount, limits))
    return tooLarge(project, b.sets.blockCount, limits);
  const Generation generation = generateStates(workspace.store, b.tables, nullptr);
  MergedFigures merged;
  merged.levels = generation.levels;
  merged.largestLevel = generation.largestLevel;
  if (generation.overflow) {
    merged.status = MergedStatus::overflow;
    merged.message = "Number of states (" + std::to_string(limits.maxStates) +
                     ") exceeds maximum number of states (" + std::to_string(limits.maxStates) +
                     ").";
  } else {
    const EvaluationResult result =
        reportedState(workspace.store, generation.currentBuffer, project);
    merged.probability = result.probability;
    merged.makespan = result.time;
    if (!(result.probability >= 1.0 - probabilityRounding)) {
      merged.status = MergedStatus::stall;
      merged.message = "Some paths of the chain stop with nothing in progress: probability mass " +
                       shortestText(result.probability) + ".";
    }
  }
  merged.seconds = secondsSince(start);
  return merged;
}

// TODO: standard error, interval and quantiles come with the simulation
// rework; until then those columns stay empty.
SimFigures evaluateSim(const PolicyBuild& b, RandomSource source, const RowLimits& limits) {
  const auto start = std::chrono::steady_clock::now();
  const SimulationResult result =
      simulatePolicy(b.tables, source, limits.runs, limits.simulationWorkers);
  SimFigures sim;
  sim.runs = limits.runs;
  if (result.stalled) {
    sim.status = SimStatus::stall;
    sim.message = "The policy cannot finish the project: in simulated run " +
                  std::to_string(result.stalledRun + 1) + " nothing is in progress and activity " +
                  std::to_string(result.blockedActivity) + " can never start.";
  } else {
    sim.mean = result.meanMakespan;
  }
  sim.seconds = secondsSince(start);
  return sim;
}

}  // namespace

std::uint64_t mergedStoreBytes(const Project& project, int maxStates) {
  const int blockCount = buildActivitySetTables(project.activityCount).blockCount;
  return stateStoreBytes(project.activityCount, project.resourceCount, blockCount, maxStates);
}

std::uint64_t simulationBytes(int runs) { return 8ull * static_cast<std::uint64_t>(runs); }

RowFigures evaluateRow(const Project& project, const RowSpec& spec, RowWorkspace& workspace,
                       const RowLimits& limits) {
  PolicyBuild b;
  b.sets = buildActivitySetTables(project.activityCount);
  b.rate = computeRates(project);
  b.relations = buildPrecedenceRelations(project, b.sets);
  const RandomSource simulationSource = drawRowPolicy(project, spec, b);
  RowFigures figures;
  if (b.endless) {
    figures.error = endlessPasses;
    return figures;
  }
  figures.ssPairs = static_cast<int>(b.ssPairs.size());
  figures.fingerprint = policyFingerprint(b.priorityList, b.ssPairs);
  b.policy = buildPolicyTables(project, b.sets, b.priorityList, b.ssPairs);
  b.tables = makeStartRuleTables(project, b.sets, b.rate, b.relations, b.policy);
  if (limits.evaluators.merged) figures.merged = evaluateMerged(project, b, workspace, limits);
  if (limits.evaluators.sim) figures.sim = evaluateSim(b, simulationSource, limits);
  return figures;
}

}  // namespace srcpsp
