#include "simulation/simulation.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "simulation/run_tables.h"
#include "simulation/simulated_run.h"

namespace srcpsp {
namespace {

// The runs are dealt out in chunks, each taken by whichever worker is free,
// so that a worker held up by the machine delays no one; each chunk starts
// its own copy of the source at its first run.
struct Dealer {
  const RunTables& tables;
  RandomSource source;  // at the first draw of run 0
  std::uint64_t drawsPerRun;
  long long runs;
  long long chunkRuns;
  double* makespans;  // [0, runs)
  std::atomic<long long> nextChunk{0};
  std::atomic<long long> earliestStall;  // runs while none is known
};

long long chunkSize(long long runs, int workers) {
  return std::clamp(runs / (32LL * workers), 1LL, 2048LL);
}

void lowerTo(std::atomic<long long>& value, long long candidate) {
  long long seen = value.load();
  while (candidate < seen && !value.compare_exchange_weak(seen, candidate)) {}
}

// Takes chunks until none is left or a stall before them is known; returns
// the earliest stall this worker met.
Stall work(Dealer& dealer) {
  RunBuffers buffers = createRunBuffers(dealer.tables);
  Stall earliest;
  for (;;) {
    const long long first = dealer.nextChunk.fetch_add(1) * dealer.chunkRuns;
    if (first >= dealer.runs || first > dealer.earliestStall.load()) return earliest;
    RandomSource source = dealer.source;
    skipDraws(source, dealer.drawsPerRun * static_cast<std::uint64_t>(first));
    const long long last = std::min(first + dealer.chunkRuns, dealer.runs);
    const Stall stall = simulateRuns(dealer.tables, buffers, source, first, last, dealer.makespans,
                                     dealer.earliestStall);
    if (stall.run < 0 || (earliest.run >= 0 && earliest.run < stall.run)) continue;
    earliest = stall;
    lowerTo(dealer.earliestStall, stall.run);
  }
}

// The first stall, or else the mean of the makespans summed in run order.
SimulationResult resultOf(const std::vector<Stall>& stalls, const double* makespans, int runs) {
  SimulationResult result;
  for (const Stall& stall : stalls) {
    if (stall.run < 0 || (result.stalled && stall.run > result.stalledRun)) continue;
    result.stalled = true;
    result.stalledRun = stall.run;
    result.blockedActivity = stall.activity;
  }
  if (result.stalled) return result;
  double makespanSum = 0.0;
  for (int r = 0; r < runs; ++r) makespanSum += makespans[r];
  result.meanMakespan = makespanSum / static_cast<double>(runs);
  return result;
}

}  // namespace

const double* negativeLogTable() {
  static const std::vector<double> table = [] {
    std::vector<double> values(32768);
    for (int r = 0; r < 32768; ++r) values[r] = -std::log(1.0 - fractionValue(r));
    return values;
  }();
  return table.data();
}

SimulationResult simulatePolicy(const StartRuleTables& rule, RandomSource& source, int runs,
                                int workers) {
  runs = std::max(runs, 0);
  workers = std::clamp(workers, 1, std::max(runs, 1));
  RunTables tables = buildRunTables(rule);
  chooseActiveKernel(tables, runs);
  // Left unwritten here: each worker touches the part it fills.
  const std::unique_ptr<double[]> makespans = std::make_unique_for_overwrite<double[]>(runs);
  Dealer dealer{tables,
                source,
                static_cast<std::uint64_t>(rule.activityCount - 2),
                runs,
                chunkSize(runs, workers),
                makespans.get(),
                {0},
                {runs}};
  std::vector<Stall> stalls(workers);
  std::vector<std::thread> threads;
  for (int w = 1; w < workers; ++w) threads.emplace_back([&, w] { stalls[w] = work(dealer); });
  stalls[0] = work(dealer);
  for (std::thread& thread : threads) thread.join();
  skipDraws(source, dealer.drawsPerRun * static_cast<std::uint64_t>(runs));
  return resultOf(stalls, makespans.get(), runs);
}

}  // namespace srcpsp
