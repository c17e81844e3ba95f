/*
 * Plays one run of the start rule on fixed durations: the decision at time 0, then, over and over,
 * the earliest finish in the active list, its completion and the rule's next pass, until the end
 * activity is picked or nothing is in progress. RuleRun owns the arrays its StartContext points
 * into, and the starts the rule makes reach the schedule through the onStart callback.
 */
#include "simulation/list_schedule.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "policy/start_rule.h"
#include "project/critical_path.h"

namespace srcpsp {
namespace {

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

// The rule's context over storage of its own.
struct RuleRun {
  explicit RuleRun(const StartRuleTables& t)
      : remaining(t.resourceCount), finished(t.blockCount), notStarted(t.blockCount),
        flags(t.activityCount), eligible(t.activityCount), merged(t.activityCount),
        active(t.activityCount), newly(t.activityCount) {
    // The context holds bare pointers into the vectors, so these must not be resized, and a copied
    // RuleRun would still work on the original's storage.
    c = StartContext{
        eligible.data(), 0, flags.data(), notStarted.data(), finished.data(), remaining.data(),
        active.data(),   0};
  }
  std::vector<double> remaining;
  std::vector<SetWord> finished, notStarted;
  std::vector<std::uint8_t> flags;
  std::vector<int> eligible, merged, active, newly;
  StartContext c;
};

// The position in the active list of the earliest finish, the first in start
// order among equal ones.
int earliestFinishing(const StartContext& c, const std::vector<double>& finish) {
  // The strict comparison keeps the first of equals: finishes 5, 3, 3 give position 1. The list
  // must not be empty.
  int position = 0;
  for (int p = 1; p < c.activeCount; ++p)
    if (finish[c.activeList[p]] < finish[c.activeList[position]]) position = p;
  return position;
}

// The activity at position completes: its resources come back, its
// successors that became eligible join the list in rank order.
void complete(const StartRuleTables& t, RuleRun& run, int position) {
  StartContext& c = run.c;
  const int e = c.activeList[position];
  c.finishedSet[t.blockOf[e]] |= t.bitOf[e];
  for (int k = 0; k < t.resourceCount; ++k)
    c.remaining[k] += t.requirement[e * t.resourceCount + k];
  // Shifting, rather than swapping in the last entry, keeps the start order that the choice among
  // equal finishes rests on.
  std::copy(c.activeList + position + 1, c.activeList + c.activeCount, c.activeList + position);
  --c.activeCount;
  const int fresh = collectNewlyEligible(t, c, e, run.newly.data());
  if (fresh == 0) return;
  c.eligibleCount =
      mergeEligible(t, c.eligibleList, c.eligibleCount, run.newly.data(), fresh, run.merged.data());
  std::copy(run.merged.begin(), run.merged.begin() + c.eligibleCount, c.eligibleList);
}

}  // namespace

ListSchedule listSchedule(const Project& project, const StartRuleTables& t) {
  const int n = t.activityCount;
  ListSchedule s;
  s.start.assign(n, notANumber);
  s.finish.assign(n, notANumber);
  s.start[0] = s.finish[0] = 0.0;
  s.startOrder.push_back(0);
  RuleRun run(t);
  double now = 0.0;
  // Reads now by reference, so the clock must be moved on before startEligible is called.
  auto onStart = [&](int a) {
    s.start[a] = now;
    s.finish[a] = now + (a == n - 1 ? 0.0 : meanDuration(project, a));
    s.startOrder.push_back(a);
  };
  initialDecision(t, run.c, onStart);
  for (;;) {
    if (run.c.activeCount == 0) {
      s.stalled = true;
      s.makespan = notANumber;
      break;
    }
    const int position = earliestFinishing(run.c, s.finish);
    const int e = run.c.activeList[position];
    now = s.finish[e];
    // Leaves before complete, so activities still in progress keep the finish set at their start.
    if (e == n - 1) {
      s.makespan = now;
      break;
    }
    complete(t, run, position);
    startEligible(t, run.c, onStart);
    compactEligible(run.c);
  }
  s.usage = resourceUsage(project, s.start, s.finish);
  return s;
}

}  // namespace srcpsp
