/*
 * Simulates a chunk of runs in one worker's buffers and reports the first that stalls.
 * simulateRuns readies the buffers, moves a copy of the duration source to the first run and
 * chooses the kernel variant once for the chunk; runRange then sets up, completes and records run
 * after run. The buffers must already fit the same tables.
 */
#include "simulation/simulated_run.h"

#include <atomic>
#include <type_traits>

#include "simulation/run_kernel.h"

namespace srcpsp {
namespace {

using namespace kernel;

// One run of variant V, from the image of its durations (which a sliced
// run leaves as it found it).
template <class V, class Active = typename V::Active>
double runOnce(const RunTables& t, RunBuffers& b, int& blocked) {
  return RunOf<V, Active>(t, b).complete(blocked);
}

// The chunk of runs with the kernel of variant V, a function of its own.
template <class V>
[[gnu::noinline]] Stall runRange(const RunTables& t, RunBuffers& b, DurationSource source,
                                 long long first, long long last, double* makespans,
                                 const std::atomic<long long>& earliestStall) {
  for (long long r = first; r < last; ++r) {
    // Only runs beyond the known stall are dropped, as an earlier one may still turn up here: with
    // 40 stored, run 40 is simulated and run 41 is not. A value seen late costs only extra runs,
    // so relaxed order is enough.
    if (earliestStall.load(std::memory_order_relaxed) < r) break;
    setUpRun<(V::planes > 0)>(t, b.image.data(), source, r);
    int blocked = -1;
    makespans[r] = runOnce<V>(t, b, blocked);
#if defined(__SSE2__)
    if constexpr (std::is_same_v<typename V::Active, InRegisters>) {
      // The run is repeated with ByFinishTime and without a second setUpRun. This must come before
      // the stall test, so that blocked speaks of the repeat.
      if (blocked == overflowedRun) {
        resetImage<true>(t, b.image.data());
        blocked = -1;
        makespans[r] = runOnce<V, ByFinishTime>(t, b, blocked);
      }
    }
#endif
    if (blocked >= 0) return Stall{r, blocked};
  }
  return Stall{};
}

}  // namespace

void fitRunBuffers(RunBuffers& b, const RunTables& t) {
  const std::size_t n = t.activityCount, slots = placeWindow + n + 1;
  if (b.image.size() < t.layout.bytes) b.image.resize(t.layout.bytes);
  if (b.active.size() < n + 1) b.active.resize(n + 1);
  // finish and position are sized together, so one test serves both. For n = 30 they get 8 + 30 +
  // 1 = 39 zeros, guards included.
  if (b.finish.size() >= slots) return;
  b.finish.assign(slots, 0.0);
  b.position.assign(slots, 0);
}

Stall simulateRuns(const RunTables& t, RunBuffers& b, const DurationSource& source, long long first,
                   long long last, double* makespans, const std::atomic<long long>& earliestStall) {
  startRuns(t, b);
  DurationSource at = source;
  skipRuns(*t.rule->durations, at, first);
  return withVariant(t.kernel, [&]<class V>() {
    return runRange<V>(t, b, at, first, last, makespans, earliestStall);
  });
}

}  // namespace srcpsp
