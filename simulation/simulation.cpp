#include "simulation/simulation.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <vector>

namespace srcpsp {
namespace {

// The runs are dealt out in chunks, each taken by whichever worker is free,
// so that a worker held up by the machine delays no one.
long long chunkSize(long long runs, int workers) {
  return std::clamp(runs / (32LL * workers), 1LL, 2048LL);
}

void lowerTo(std::atomic<long long>& value, long long candidate) {
  long long seen = value.load();
  while (candidate < seen && !value.compare_exchange_weak(seen, candidate)) {}
}

// Room for the runs, and buffers for every worker that may take a chunk:
// those of the pool, and the caller, whose index may come from another
// pool. Each worker fits its buffers itself, so that they come from its
// own part of the heap, apart from those of the others.
void fitWorkspace(SimulationWorkspace& w, long long runs, WorkerPool* pool) {
  const std::size_t workers = std::max(workerCount(pool), currentWorker() + 1);
  if (w.workers.size() < workers) w.workers.resize(workers);
  w.stalls.assign(w.workers.size(), Stall{});
  w.completedRuns = 0;
  if (w.capacity >= runs) return;
  // Left unwritten here: each worker touches the part it fills.
  w.makespans = std::make_unique_for_overwrite<double[]>(runs);
  w.capacity = runs;
}

Stall earliestOf(const std::vector<Stall>& stalls) {
  Stall earliest;
  for (const Stall& stall : stalls)
    if (stall.run >= 0 && (earliest.run < 0 || stall.run < earliest.run)) earliest = stall;
  return earliest;
}

// The mean of the makespans summed in run order and, in the same pass, the
// sums of their differences from the first and of their squares, whence the
// sample variance with little cancellation where the first lies near the
// mean.
void summarise(const double* makespans, long long runs, SimulationResult& result) {
  double sum = 0.0, shiftedSum = 0.0, shiftedSquares = 0.0;
  const double shift = runs > 0 ? makespans[0] : 0.0;
  for (long long r = 0; r < runs; ++r) {
    sum += makespans[r];
    const double d = makespans[r] - shift;
    shiftedSum += d;
    shiftedSquares += d * d;
  }
  const double count = static_cast<double>(runs);
  result.meanMakespan = sum / count;
  if (runs < 2) {
    result.standardError = std::numeric_limits<double>::quiet_NaN();
    return;
  }
  const double variance =
      std::max(shiftedSquares - shiftedSum * shiftedSum / count, 0.0) / (count - 1.0);
  result.standardError = std::sqrt(variance) / std::sqrt(count);
}

}  // namespace

void prepareSimulation(SimulationPlan& plan, const StartRuleTables& rule, long long expectedRuns) {
  plan.tables = buildRunTables(rule);
  chooseActiveKernel(plan.tables, expectedRuns);
}

SimulationResult simulate(const SimulationPlan& plan, SimulationWorkspace& workspace,
                          const DurationSource& source, long long runs, WorkerPool* pool) {
  runs = std::max(runs, 0LL);
  fitWorkspace(workspace, runs, pool);
  const long long chunkRuns = chunkSize(runs, workerCount(pool));
  std::atomic<long long> earliestStall{runs};  // runs while none is known
  parallelFor(pool, (runs + chunkRuns - 1) / chunkRuns, [&](long long chunk, int worker) {
    const long long first = chunk * chunkRuns;
    if (first > earliestStall.load()) return;
    const long long last = std::min(first + chunkRuns, runs);
    RunBuffers& buffers = workspace.workers[worker];
    fitRunBuffers(buffers, plan.tables);
    const Stall stall = simulateRuns(plan.tables, buffers, source, first, last,
                                     workspace.makespans.get(), earliestStall);
    if (stall.run < 0) return;
    Stall& earliest = workspace.stalls[worker];
    if (earliest.run < 0 || stall.run < earliest.run) earliest = stall;
    lowerTo(earliestStall, stall.run);
  });
  SimulationResult result;
  const Stall stall = earliestOf(workspace.stalls);
  result.stalled = stall.run >= 0;
  result.completedRuns = workspace.completedRuns = result.stalled ? stall.run : runs;
  if (result.stalled) {
    result.stalledRun = stall.run;
    result.blockedActivity = stall.activity;
    return result;
  }
  summarise(workspace.makespans.get(), runs, result);
  return result;
}

SimulationResult simulatePolicy(const StartRuleTables& rule, RandomSource& source, int runs,
                                int workers) {
  runs = std::max(runs, 0);
  SimulationPlan plan;
  prepareSimulation(plan, rule, runs);
  const WorkerPoolHandle pool = createWorkerPool(std::clamp(workers, 1, std::max(runs, 1)));
  SimulationWorkspace workspace;
  const SimulationResult result =
      simulate(plan, workspace, dialogueDurations(source), runs, pool.get());
  DurationSource after = dialogueDurations(source);
  skipRuns(*rule.durations, after, runs);
  source = after.dialogueStart;
  return result;
}

}  // namespace srcpsp
