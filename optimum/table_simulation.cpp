/*
 * Estimates a decision table's makespan by playing it many times with random durations. The runs
 * are split into chunks, each with its own Stream and ChunkSums slot, so the workers share no sums
 * and need no lock. runOnce alternates a table lookup with a drawn completion until the end is
 * eligible, and the slots are added up once the parallel loop is over.
 */
#include "optimum/table_simulation.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "optimum/optimum_model.h"

namespace srcpsp {
namespace {

constexpr long long chunkRuns = 4096;

struct Stream {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // In (0, 1).
  double uniform() { return (static_cast<double>(next() >> 11) + 0.5) * 0x1.0p-53; }
};

struct ChunkSums {
  double first = 0.0, second = 0.0;
  long long runs = 0, unknown = 0;
};

// One run's makespan; false where the table has no entry for a state met.
bool runOnce(const OptimumModel& m, const DecisionTable& table, Stream& stream, double& makespan) {
  ActivityWord finished = bitOf(0), progress = 0;
  double time = 0.0;
  while (!endEligible(m, finished)) {
    const DecisionEntry* e = findDecision(table, finished, progress);
    if (!e) return false;
    progress |= e->started;
    // With nothing in progress lambda would be 0 and the division by it meaningless, so the run
    // counts as unknown.
    if (progress == 0) return false;
    double lambda = 0.0;
    for (ActivityWord rest = progress; rest; rest &= rest - 1)
      lambda += m.rate[std::countr_zero(rest)];
    time += -std::log(stream.uniform()) / lambda;
    double pick = stream.uniform() * lambda;
    ActivityWord done = progress & -progress;
    // Subtracts rates until pick turns negative: with rates 2 and 3 and pick 3.5 it goes to 1.5,
    // then -1.5, so the second completes. If rounding keeps it from turning negative, done is left
    // at the highest activity.
    for (ActivityWord rest = progress; rest; rest &= rest - 1) {
      done = rest & -rest;
      if ((pick -= m.rate[std::countr_zero(rest)]) < 0.0) break;
    }
    finished |= done;
    progress &= ~done;
  }
  makespan = time;
  return true;
}

}  // namespace

TableSimulation simulateDecisionTable(const Project& project, const DecisionTable& table,
                                      long long runs, std::uint64_t seed, WorkerPool* pool) {
  TableSimulation result;
  if (!modelRefusal(project).empty() || runs <= 0) return result;
  const OptimumModel m = buildOptimumModel(project);
  const long long chunks = (runs + chunkRuns - 1) / chunkRuns;
  std::vector<ChunkSums> sums(chunks);
  parallelFor(pool, chunks, [&](long long c, int) {
    // Seeded by chunk and not by worker, so the draws don't depend on which thread runs it.
    Stream stream{seed ^ (0xD1B54A32D192ED03ull * static_cast<std::uint64_t>(c + 1))};
    const long long count = std::min(chunkRuns, runs - c * chunkRuns);
    for (long long r = 0; r < count; ++r) {
      double makespan = 0.0;
      if (!runOnce(m, table, stream, makespan)) {
        ++sums[c].unknown;
        continue;
      }
      sums[c].first += makespan;
      sums[c].second += makespan * makespan;
      ++sums[c].runs;
    }
  });
  double first = 0.0, second = 0.0;
  for (const ChunkSums& s : sums)
    first += s.first, second += s.second, result.runs += s.runs, result.unknownStates += s.unknown;
  if (result.runs == 0) return result;
  const double n = static_cast<double>(result.runs);
  result.meanMakespan = first / n;
  // Rounding can push the difference just below 0, where the root would be NaN.
  const double variance = std::max(second / n - result.meanMakespan * result.meanMakespan, 0.0);
  result.standardDeviation = std::sqrt(variance * n / std::max(n - 1.0, 1.0));
  result.standardError = result.standardDeviation / std::sqrt(n);
  return result;
}

}  // namespace srcpsp
