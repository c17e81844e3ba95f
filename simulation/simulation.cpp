#include "simulation/simulation.h"

#include <atomic>
#include <cmath>
#include <thread>
#include <utility>
#include <vector>

#include "policy/start_rule.h"

namespace srcpsp {
namespace {

// The buffers of one worker, obtained once and reset by every run.
struct RunBuffers {
  std::vector<double> sampledDuration;  // [0, n)
  std::vector<double> finishTime;       // [0, n)
  std::vector<double> remaining;        // [0, K)
  std::vector<SetWord> finishedSet;     // [0, blockCount)
  std::vector<SetWord> notStartedSet;   // [0, blockCount)
  std::vector<std::uint8_t> eligibleFlags;  // [0, n)
  std::vector<int> eligibleList;        // [0, n)
  std::vector<int> mergeBuffer;         // [0, n)
  std::vector<int> activeList;          // [0, n)
  std::vector<int> newlyEligible;       // [0, n)
};

RunBuffers createRunBuffers(const StartRuleTables& t) {
  const std::size_t n = t.activityCount;
  RunBuffers b;
  b.sampledDuration.assign(n, 0.0);
  b.finishTime.assign(n, 0.0);
  b.remaining.assign(t.resourceCount, 0.0);
  b.finishedSet.assign(t.blockCount, 0);
  b.notStartedSet.assign(t.blockCount, 0);
  b.eligibleFlags.assign(n, 0);
  b.eligibleList.assign(n, 0);
  b.mergeBuffer.assign(n, 0);
  b.activeList.assign(n, 0);
  b.newlyEligible.assign(n, 0);
  return b;
}

StartContext contextOf(RunBuffers& b) {
  StartContext c;
  c.eligibleList = b.eligibleList.data();
  c.eligibleFlags = b.eligibleFlags.data();
  c.notStartedSet = b.notStartedSet.data();
  c.finishedSet = b.finishedSet.data();
  c.remaining = b.remaining.data();
  c.activeList = b.activeList.data();
  return c;
}

// The entry of activeList that completes first; at equal finish times the
// one that started first. Returns its position.
inline int selectNextCompletion(const StartContext& c, const double* finishTime) {
  int best = 0;
  for (int p = 1; p < c.activeCount; ++p)
    if (finishTime[c.activeList[p]] < finishTime[c.activeList[best]]) best = p;
  return best;
}

// With nothing in progress nothing can change: a held-back eligible activity,
// or else one that never became eligible, can never start.
int blockedActivity(const StartRuleTables& t, const StartContext& c) {
  if (c.eligibleCount > 0) return c.eligibleList[0];
  for (int i = 1; i < t.activityCount; ++i)
    if (c.notStartedSet[t.blockOf[i]] & t.bitOf[i]) return i;
  return t.activityCount - 1;
}

void completeActivity(const StartRuleTables& t, StartContext& c, int position) {
  const int e = c.activeList[position];
  c.finishedSet[t.blockOf[e]] |= t.bitOf[e];
  const double* need = t.requirement + static_cast<std::size_t>(e) * t.resourceCount;
  for (int k = 0; k < t.resourceCount; ++k) c.remaining[k] += need[k];
  for (int p = position + 1; p < c.activeCount; ++p) c.activeList[p - 1] = c.activeList[p];
  --c.activeCount;
}

struct RunOutcome {
  double makespan = 0.0;
  int blocked = -1;  // >= 0: the run stalled
};

// One simulated execution: n-2 draws, then decisions at time 0 and after
// every completion until the end activity is selected.
RunOutcome simulateRun(const StartRuleTables& t, const double* logTable, RunBuffers& b,
                       StartContext& c, RandomSource& source) {
  const int n = t.activityCount;
  double* sampled = b.sampledDuration.data();
  double* finish = b.finishTime.data();
  sampled[0] = 0.0;
  sampled[n - 1] = 0.0;
  for (int i = 1; i < n - 1; ++i) sampled[i] = logTable[drawRandom(source)] / t.rate[i];
  double currentTime = 0.0;
  auto onStart = [&](int a) { finish[a] = sampled[a] + currentTime; };
  initialDecision(t, c, onStart);
  for (;;) {
    if (c.activeCount == 0) return RunOutcome{0.0, blockedActivity(t, c)};
    const int position = selectNextCompletion(c, finish);
    const int e = c.activeList[position];
    currentTime = finish[e];
    if (e == n - 1) return RunOutcome{finish[n - 1], -1};
    completeActivity(t, c, position);
    const int fresh = collectNewlyEligible(t, c, e, b.newlyEligible.data());
    if (fresh > 0) {
      c.eligibleCount = mergeEligible(t, c.eligibleList, c.eligibleCount, b.newlyEligible.data(),
                                      fresh, b.mergeBuffer.data());
      std::swap(b.eligibleList, b.mergeBuffer);
      c.eligibleList = b.eligibleList.data();
    }
    startEligible(t, c, onStart);
    compactEligible(c);
  }
}

struct Stall {
  long long run = -1;
  int activity = -1;
};

// Runs [first, last) with their own copy of the source; stops at its first
// stalled run, or once an earlier stall elsewhere makes the rest moot.
Stall simulateRange(const StartRuleTables& t, RandomSource source, long long first, long long last,
                    double* makespans, std::atomic<long long>& firstStall) {
  const double* logTable = negativeLogTable();
  RunBuffers buffers = createRunBuffers(t);
  StartContext context = contextOf(buffers);
  for (long long r = first; r < last; ++r) {
    if (firstStall.load(std::memory_order_relaxed) < r) break;
    const RunOutcome outcome = simulateRun(t, logTable, buffers, context, source);
    if (outcome.blocked >= 0) {
      long long seen = firstStall.load();
      while (r < seen && !firstStall.compare_exchange_weak(seen, r)) {
      }
      return Stall{r, outcome.blocked};
    }
    makespans[r] = outcome.makespan;
  }
  return Stall{};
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

SimulationResult simulatePolicy(const StartRuleTables& tables, RandomSource& source, int runs,
                                int workers) {
  const std::uint64_t drawsPerRun = tables.activityCount - 2;
  if (workers < 1) workers = 1;
  if (workers > runs) workers = runs > 0 ? runs : 1;
  std::vector<double> makespans(runs > 0 ? runs : 0);
  std::vector<Stall> stalls(workers);
  std::atomic<long long> firstStall{runs};
  std::vector<std::thread> threads;
  for (int w = 0; w < workers; ++w) {
    const long long first = static_cast<long long>(runs) * w / workers;
    const long long last = static_cast<long long>(runs) * (w + 1) / workers;
    RandomSource own = source;
    skipDraws(own, drawsPerRun * static_cast<std::uint64_t>(first));
    auto work = [&, own, first, last, w] {
      stalls[w] = simulateRange(tables, own, first, last, makespans.data(), firstStall);
    };
    if (w + 1 < workers) threads.emplace_back(work); else work();
  }
  for (std::thread& thread : threads) thread.join();
  skipDraws(source, drawsPerRun * static_cast<std::uint64_t>(runs > 0 ? runs : 0));

  SimulationResult result;
  for (const Stall& stall : stalls) {
    if (stall.run < 0 || (result.stalled && stall.run > result.stalledRun)) continue;
    result.stalled = true;
    result.stalledRun = stall.run;
    result.blockedActivity = stall.activity;
  }
  if (result.stalled) return result;
  double makespanSum = 0.0;
  for (const double makespan : makespans) makespanSum += makespan;
  result.meanMakespan = makespanSum / static_cast<double>(runs);
  return result;
}

}  // namespace srcpsp
