/*
 * Plays a start policy run by run on one thread and averages the makespans, either through the
 * shared steps of the start rule on a StartContext or by scanning a priority list directly. Both
 * ways fill a run's durations first, then repeat one cycle: take the activity in progress that
 * finishes earliest, move the clock to it, give back its resources and decide again. A run ends
 * when activity n - 1 finishes. If nothing is in progress before that, the mean becomes NaN.
 */
#include "tests/literal_simulation.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "policy/start_rule.h"
#include "simulation/duration_draws.h"

namespace srcpsp {
namespace {

// The durations from source, or from the stream of key where there is one.
double literalMean(const StartRuleTables& t, RandomSource& source, const StreamKey* key, int runs) {
  const int n = t.activityCount;
  std::vector<double> sampled(n), finish(n), remaining(t.resourceCount);
  std::vector<SetWord> finished(t.blockCount), notStarted(t.blockCount);
  std::vector<std::uint8_t> flags(n);
  std::vector<int> eligible(n), merged(n), active(n), newly(n), index(n);
  // The identity, so the duration of activity a is read back as sampled[a].
  for (int i = 0; i < n; ++i) index[i] = i;
  DurationSource durations = key ? streamDurations(*key) : dialogueDurations(source);
  double makespanSum = 0.0;
  for (int run = 0; run < runs; ++run) {
    std::fill(finish.begin(), finish.end(), 0.0);
    std::fill(merged.begin(), merged.end(), 0);
    sampled[0] = 0.0;
    sampled[n - 1] = 0.0;
    drawRunDurations(*t.durations, durations, run, DurationSlots{sampled.data(), index.data()});
    // Handed back before the run is played, so the caller's source has moved on even when a stall
    // returns early.
    if (!key) source = durations.dialogueStart;
    double now = 0.0;
    // The context points into the vectors above, which must therefore not be resized; both of its
    // counts start at 0 in each run.
    StartContext c{
        eligible.data(), 0, flags.data(), notStarted.data(), finished.data(), remaining.data(),
        active.data(),   0};
    // Reads now by reference, so the clock must be moved before any step that starts activities.
    auto onStart = [&](int a) { finish[a] = sampled[a] + now; };
    initialDecision(t, c, onStart);
    for (;;) {
      if (c.activeCount == 0) return std::numeric_limits<double>::quiet_NaN();
      int e = c.activeList[0], position = 0;
      // The strict comparison leaves a tie to the earlier position: finishes 4, 3, 3 select
      // position 1.
      for (int p = 1; p < c.activeCount; ++p)
        if (finish[c.activeList[p]] < finish[e]) e = c.activeList[position = p];
      now = finish[e];
      if (e == n - 1) break;
      c.finishedSet[t.blockOf[e]] |= t.bitOf[e];
      for (int k = 0; k < t.resourceCount; ++k)
        c.remaining[k] += t.requirement[e * t.resourceCount + k];
      // Shifted down rather than swapped with the last, because the order of the list settles
      // ties.
      std::copy(c.activeList + position + 1, c.activeList + c.activeCount, c.activeList + position);
      --c.activeCount;
      const int fresh = collectNewlyEligible(t, c, e, newly.data());
      if (fresh == 0) {
      } else if (c.eligibleCount == 0) {
        std::copy(newly.begin(), newly.begin() + fresh, c.eligibleList);
        c.eligibleCount = fresh;
      } else {
        // Merged into a second buffer and copied back, since c.eligibleList has to stay the buffer
        // the context was built on.
        c.eligibleCount =
            mergeEligible(t, c.eligibleList, c.eligibleCount, newly.data(), fresh, merged.data());
        std::copy(merged.begin(), merged.begin() + c.eligibleCount, c.eligibleList);
      }
      // Needed even when nothing is newly eligible: the resources just returned may let a waiting
      // activity start.
      startEligible(t, c, onStart);
      compactEligible(c);
    }
    makespanSum += finish[n - 1];
  }
  return makespanSum / static_cast<double>(runs);
}

// The list by position, from the ranks (rank = n - position).
std::vector<int> listOf(const StartRuleTables& t) {
  // The ranks must be a permutation of 1 to n: with n = 5, rank 5 goes to position 0 and rank 1 to
  // position 4.
  std::vector<int> list(t.activityCount);
  for (int a = 0; a < t.activityCount; ++a) list[t.activityCount - t.priorityRank[a]] = a;
  return list;
}

struct ListOrderRun {
  const StartRuleTables& t;
  std::vector<int> list;
  std::vector<double> sampled, finish, remaining;
  std::vector<SetWord> finished;
  // startEligible is filled once by the constructor and holds for every run; complete() resets the
  // rest, except sampled, which the caller fills first.
  std::vector<char> started, startEligible;
  std::vector<int> active;  // in start order
  double now = 0.0;

  explicit ListOrderRun(const StartRuleTables& tables)
      : t(tables), list(listOf(tables)), sampled(tables.activityCount),
        finish(tables.activityCount), remaining(tables.resourceCount), finished(tables.blockCount),
        started(tables.activityCount), startEligible(tables.activityCount) {
    const int* first = t.orderedSuccessors + t.successorStart[0];
    for (int p = 0; p < t.successorCount[0]; ++p) startEligible[first[p]] = 1;
  }

  bool eligible(int a) const {
    // A successor of activity 0 passes even while another of its predecessors is unfinished.
    return startEligible[a] ||
           containsAll(finished.data(), maskOf(t.predecessorMask, t.blockCount, a), t.blockCount);
  }

  void decide() {
    for (const int a : list) {
      if (started[a]) continue;
      // Eligibility is tested first because takeResources also claims the amounts. Returning here
      // keeps later activities waiting even if they would fit.
      if (!eligible(a) || !takeResources(t, remaining.data(), a)) return;
      started[a] = 1;
      finish[a] = sampled[a] + now;
      active.push_back(a);
    }
  }

  // The makespan, or NaN where nothing is in progress before the end.
  double complete() {
    std::fill(finished.begin(), finished.end(), 0);
    // Activity 0 counts as finished and started from the outset, so the scan passes over it.
    finished[t.blockOf[0]] |= t.bitOf[0];
    std::fill(started.begin(), started.end(), 0);
    started[0] = 1;
    for (int k = 0; k < t.resourceCount; ++k) remaining[k] = t.availability[k];
    active.clear();
    now = 0.0;
    for (decide();;) {
      if (active.empty()) return std::numeric_limits<double>::quiet_NaN();
      std::size_t at = 0;
      for (std::size_t p = 1; p < active.size(); ++p)
        if (finish[active[p]] < finish[active[at]]) at = p;
      const int e = active[at];
      now = finish[e];
      if (e == t.activityCount - 1) return now;
      // erase keeps the start order, so equal finishes go to the activity started first.
      active.erase(active.begin() + static_cast<std::ptrdiff_t>(at));
      finished[t.blockOf[e]] |= t.bitOf[e];
      for (int k = 0; k < t.resourceCount; ++k)
        remaining[k] += t.requirement[e * t.resourceCount + k];
      decide();
    }
  }
};

}  // namespace

double simulateListOrderLiteral(const StartRuleTables& t, const StreamKey& key, int runs) {
  const int n = t.activityCount;
  ListOrderRun run(t);
  std::vector<int> index(n);
  for (int i = 0; i < n; ++i) index[i] = i;
  DurationSource durations = streamDurations(key);
  double makespanSum = 0.0;
  for (int r = 0; r < runs; ++r) {
    run.sampled[0] = 0.0;
    run.sampled[n - 1] = 0.0;
    drawRunDurations(*t.durations, durations, r, DurationSlots{run.sampled.data(), index.data()});
    // A stalled run adds NaN, which no later run can remove from the sum; the remaining runs are
    // still played.
    makespanSum += run.complete();
  }
  return makespanSum / static_cast<double>(runs);
}

double simulatePolicyLiteral(const StartRuleTables& t, RandomSource& source, int runs) {
  return literalMean(t, source, nullptr, runs);
}

double simulatePolicyLiteral(const StartRuleTables& t, const StreamKey& key, int runs) {
  // Only fills the reference parameter: with a key, literalMean neither draws from it nor writes
  // to it.
  RandomSource unused;
  return literalMean(t, unused, &key, runs);
}

}  // namespace srcpsp
