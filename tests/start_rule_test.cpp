/*
 * Runs the start rule on small hand-built projects and compares the packed resource amounts with
 * the plain ones. A policy built from a project, a priority list and pairs supplies the tables,
 * and ContextStorage owns the arrays that the rule reads and writes through raw pointers.
 * startProject makes the first decision; the tests then drive later steps by hand, a completion
 * before newly eligible activities are collected and a pass before the eligible list is compacted.
 * The packing and merge tests call their functions directly, without a context.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "policy/packed_amounts.h"
#include "policy/random_source.h"
#include "policy/start_rule.h"
#include "tests/evaluation_fixture.h"

namespace srcpsp {
namespace {

using testing::ActivityRow;
using testing::buildPolicy;
using testing::BuiltPolicy;
using testing::indexOrder;
using testing::projectOf;

// A StartContext over storage of its own, sized for the policy's project,
// that records every start.
struct ContextStorage {
  std::vector<int> eligible, active;
  // One byte per activity: the tests expect 1 for an activity that is eligible but not started, 0
  // otherwise.
  std::vector<std::uint8_t> flags;
  std::vector<SetWord> notStarted, finished;
  std::vector<double> remaining;
  // Points into the vectors above, so they must not be resized after attach, and a copy of this
  // struct would still refer to the original's arrays.
  StartContext context;
  std::vector<int> started;  // in the order of the onStart calls
};

void attach(ContextStorage& s, const BuiltPolicy& policy) {
  const int n = policy.project.activityCount;
  // The fill values -1, 7 and -1.0 are ones no correct result contains, so an entry the rule fails
  // to set shows up in the comparisons.
  s.eligible.assign(n, -1);
  s.active.assign(n, -1);
  s.flags.assign(n, 7);
  s.notStarted.assign(policy.sets.blockCount, 0);
  s.finished.assign(policy.sets.blockCount, 0);
  s.remaining.assign(policy.project.resourceCount, -1.0);
  s.context = StartContext{s.eligible.data(), 0,
                           s.flags.data(),    s.notStarted.data(),
                           s.finished.data(), s.remaining.data(),
                           s.active.data(),   0};
}

void startProject(ContextStorage& s, const BuiltPolicy& policy) {
  attach(s, policy);
  // Activity 0 does not reach the callback in these projects: it counts as finished at once, and
  // started holds what the first pass starts after it.
  initialDecision(policy.tables, s.context, [&](int a) { s.started.push_back(a); });
}

// The vector keeps its full length n; entries from eligibleCount on are leftovers and must not be
// compared.
std::vector<int> eligibleOf(const ContextStorage& s) {
  return {s.eligible.begin(), s.eligible.begin() + s.context.eligibleCount};
}

std::vector<int> activeOf(const ContextStorage& s) {
  return {s.active.begin(), s.active.begin() + s.context.activeCount};
}

// The caller's part of a completion: f finished, its resources back, out of
// the activeList.
void complete(ContextStorage& s, const BuiltPolicy& policy, int f) {
  // Comes before collectNewlyEligible, so that f already counts as a finished predecessor of its
  // successors.
  insert(s.context.finishedSet, policy.sets, f);
  for (int k = 0; k < policy.project.resourceCount; ++k)
    s.remaining[k] += requirementRow(policy.project, f)[k];
  // Compacts in place and keeps the order: kept never runs ahead of p, so no unread entry is
  // overwritten. If f is not in the list, nothing changes.
  int kept = 0;
  for (int p = 0; p < s.context.activeCount; ++p)
    if (s.active[p] != f) s.active[kept++] = s.active[p];
  s.context.activeCount = kept;
}

// Activity 1 would leave 5-6 = -1 and is put back, but the pass goes on: 2 leaves 5-3 = 2 and 3
// leaves 2-2 = 0, which still accepts.
TEST(StartRule, PassTriesEveryEligibleActivityAndAcceptsExactlyZeroLeft) {
  // Activity 1 needs more than there is; 2 and 3 after it use up all 5.
  const auto policy = buildPolicy(
      projectOf({5.0},
                {{0, {0}, {1, 2, 3}}, {1, {6}, {4}}, {1, {3}, {4}}, {1, {2}, {4}}, {0, {0}, {}}}),
      indexOrder(5), {});
  ContextStorage s;
  startProject(s, *policy);
  EXPECT_EQ(s.started, (std::vector<int>{2, 3}));
  EXPECT_EQ(activeOf(s), (std::vector<int>{2, 3}));
  EXPECT_EQ(eligibleOf(s), std::vector<int>{1});
  EXPECT_EQ(s.remaining[0], 0.0);
  EXPECT_EQ(s.flags, (std::vector<std::uint8_t>{0, 1, 0, 0, 0}));
  EXPECT_TRUE(contains(s.context.notStartedSet, policy->sets, 1));
  EXPECT_FALSE(contains(s.context.notStartedSet, policy->sets, 2));
  EXPECT_FALSE(contains(s.context.notStartedSet, policy->sets, 0));
  EXPECT_TRUE(contains(s.context.finishedSet, policy->sets, 0));
}

TEST(StartRule, RejectionAddsBackUpToTheFailingResourceOnly) {
  // Resource 0 fits, resource 1 does not, resource 2 is never looked at.
  // These amounts do not come back exactly when subtracted and added again.
  const double availability[] = {0.9, 0.1, 0.1};
  // Resource 0 leaves about 0.7 and passes; resource 1 would leave about -0.6 and fails. Resource
  // 2 has the same amounts as resource 1, so subtracting and adding it back by mistake would
  // change its 0.1 visibly.
  const double need[] = {0.2, 0.7, 0.7};
  const auto policy = buildPolicy(
      projectOf({availability[0], availability[1], availability[2]},
                {{0, {0, 0, 0}, {1}}, {1, {need[0], need[1], need[2]}, {2}}, {0, {0, 0, 0}, {}}}),
      indexOrder(3), {});
  ContextStorage s;
  startProject(s, *policy);
  EXPECT_TRUE(s.started.empty());
  EXPECT_EQ(eligibleOf(s), std::vector<int>{1});
  // volatile makes the compiler load the values at run time instead of folding the sums. The two
  // ASSERT_NE checks then prove that the rounding is visible; without it, the exact comparisons
  // below could not tell an undone resource from an untouched one.
  volatile double r0 = availability[0], r1 = availability[1];
  const double expected0 = (r0 - need[0]) + need[0], expected1 = (r1 - need[1]) + need[1];
  ASSERT_NE(expected0, availability[0]);
  ASSERT_NE(expected1, availability[1]);
  EXPECT_EQ(s.remaining[0], expected0);
  EXPECT_EQ(s.remaining[1], expected1);
  EXPECT_EQ(s.remaining[2], availability[2]);
}

// The packed amounts decide every start as the rule's own subtract-and-undo
// does and leave the same remaining amounts, lane by lane: at the edges of
// a lane (0, exactly all, 2047), with a lane short among full ones, and on
// random whole amounts of one to four resources.
TEST(PackedAmounts, TakeDecidesAsTheRuleDoes) {
  struct Case {
    std::vector<double> availability, need;
  };
  // In the second case only the lane holding 0 is short, by 1, between lanes that fit; in the
  // fourth only the last lane is short, 11 against 12.
  std::vector<Case> cases = {{{2047, 2047, 2047, 2047}, {2047, 2047, 2047, 2047}},
                             {{2047, 0, 2047, 2047}, {2047, 1, 0, 0}},
                             {{0, 0, 0, 0}, {0, 0, 0, 0}},
                             {{5, 7, 9, 11}, {5, 7, 9, 12}},
                             {{5, 7, 9, 11}, {6, 0, 0, 0}},
                             {{1024, 1024}, {1025, 0}}};
  RandomSource draws{4242};
  for (int c = 0; c < 400; ++c) {
    const int resources = 1 + drawRandom(draws) % 4;
    Case random;
    for (int k = 0; k < resources; ++k) {
      random.availability.push_back(drawRandom(draws) % 2048);
      // Whole-number division keeps the need in 0 to 2047, and the divisor of 1 to 8 makes it
      // smaller on the whole, so that more of the draws fit.
      random.need.push_back(drawRandom(draws) % 2048 / (1 + drawRandom(draws) % 8));
    }
    cases.push_back(random);
  }
  for (const Case& c : cases) {
    const int resources = static_cast<int>(c.availability.size());
    StartRuleTables t;
    t.activityCount = 1;
    t.resourceCount = resources;
    t.availability = c.availability.data();
    t.requirement = c.need.data();
    ASSERT_TRUE(amountsPack(t));
    std::vector<double> remaining = c.availability;
    // Packed before takeResources changes remaining, so both forms start from the same amounts.
    std::uint64_t packed = packedAmounts(c.availability.data(), resources);
    const bool fits = takeResources(t, remaining.data(), 0);
    ASSERT_EQ(takePacked(packed, packedRequirement(t, 0)), fits);
    // Holds after a rejection too: whole amounts this small subtract and add back exactly, so both
    // sides must be at the starting amounts again.
    EXPECT_EQ(packed, packedAmounts(remaining.data(), resources));
  }
}

// Amounts pack only as whole numbers in [0, 2^11) for at most four resources.
TEST(PackedAmounts, OnlyWholeSmallAmountsOfFourResourcesPack) {
  // 2048 is the first amount past the range. The five amounts would each fit, so their number
  // alone refuses them. NaN fails every ordered comparison, so a test for "too small or too large"
  // would let it through.
  const std::vector<std::vector<double>> refused = {
      {2048}, {-1}, {0.5}, {1, 2, 3, 4, 5}, {std::nan("")}};
  for (const std::vector<double>& amounts : refused) {
    StartRuleTables t;
    t.activityCount = 1;
    t.resourceCount = static_cast<int>(amounts.size());
    // Zeros on the other side make sure that a refusal comes from the amounts under test, except
    // with five resources, where the count refuses either way.
    const std::vector<double> none(amounts.size(), 0.0);
    t.availability = amounts.data();
    t.requirement = none.data();
    EXPECT_FALSE(amountsPack(t)) << amounts[0] << " as availability";
    t.availability = none.data();
    t.requirement = amounts.data();
    EXPECT_FALSE(amountsPack(t)) << amounts[0] << " as requirement";
  }
}

TEST(StartRule, SsPredecessorReleasesItsSecondOnlyWhenItStandsEarlier) {
  // Pair (1, 2): 2 may not start while 1 has not started. No resources.
  const Project project = projectOf({}, {{0, {}, {1, 2}}, {1, {}, {3}}, {1, {}, {3}}, {0, {}, {}}});
  struct Case {
    std::vector<int> priorityList;
    std::vector<int> started, stillEligible;
  };
  // With 1 first, it has started by the time 2 is tried, so both start in one pass. With 2 first,
  // it is refused, then 1 starts, and the pass does not return to 2.
  const Case cases[] = {
      {{0, 1, 2, 3}, {1, 2}, {}},
      {{0, 2, 1, 3}, {1}, {2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.priorityList));
    const auto policy = buildPolicy(project, c.priorityList, {SsPair{1, 2}});
    ContextStorage s;
    startProject(s, *policy);
    EXPECT_EQ(s.started, c.started);
    EXPECT_EQ(eligibleOf(s), c.stillEligible);
    // In the first case the eligible list is already empty, so this pass must change nothing; in
    // the second it finds 1 started and releases 2.
    startEligible(policy->tables, s.context, [&](int a) { s.started.push_back(a); });
    compactEligible(s.context);
    EXPECT_EQ(activeOf(s).size(), 2u) << "the next pass starts the second";
    EXPECT_TRUE(eligibleOf(s).empty());
  }
}

TEST(StartRule, SuccessorBecomesEligibleWhenItsLastPredecessorFinishes) {
  const auto policy = buildPolicy(
      projectOf({}, {{0, {}, {1, 2}}, {1, {}, {3}}, {2, {}, {3}}, {1, {}, {4}}, {0, {}, {}}}),
      indexOrder(5), {});
  ContextStorage s;
  startProject(s, *policy);
  ASSERT_EQ(activeOf(s), (std::vector<int>{1, 2}));
  // Room for every activity; the return value tells how many entries at the front were written.
  std::vector<int> newly(5, -1);
  complete(s, *policy, 1);
  // Activity 3 still waits for 2, so the completion of 1 yields nothing and must leave its flag at
  // 0.
  EXPECT_EQ(collectNewlyEligible(policy->tables, s.context, 1, newly.data()), 0);
  EXPECT_EQ(s.flags[3], 0);
  complete(s, *policy, 2);
  ASSERT_EQ(collectNewlyEligible(policy->tables, s.context, 2, newly.data()), 1);
  EXPECT_EQ(newly[0], 3);
  EXPECT_EQ(s.flags[3], 1);
}

TEST(StartRule, MergeKeepsDecreasingRank) {
  // Six activities in index order: activity a has rank 6 - a.
  const auto policy = buildPolicy(projectOf({}, {{0, {}, {1, 2, 3, 4}},
                                                 {1, {}, {5}},
                                                 {1, {}, {5}},
                                                 {1, {}, {5}},
                                                 {1, {}, {5}},
                                                 {0, {}, {}}}),
                                  indexOrder(6), {});
  // Turns ranks into activities by a = 6 - rank: ranks 5, 4, 2 become activities 1, 2, 4.
  auto activities = [](const std::vector<int>& ranks) {
    std::vector<int> list;
    for (const int r : ranks) list.push_back(6 - r);
    return list;
  };
  struct Case {
    std::vector<int> oldRanks, newRanks, mergedRanks;
  };
  // A new one between two old ones, an empty old list, an empty new list, and new ones both ahead
  // of and behind the old.
  const Case cases[] = {
      {{5, 2}, {4}, {5, 4, 2}},
      {{}, {4, 1}, {4, 1}},
      {{3}, {}, {3}},
      {{4, 3}, {5, 2, 1}, {5, 4, 3, 2, 1}},
  };
  for (const Case& c : cases) {
    const std::vector<int> old = activities(c.oldRanks), fresh = activities(c.newRanks);
    std::vector<int> result(6, -1);
    const int count = mergeEligible(policy->tables, old.data(), static_cast<int>(old.size()),
                                    fresh.data(), static_cast<int>(fresh.size()), result.data());
    // Cut to the returned count, so a wrong count fails the comparison as well as a wrong order.
    result.resize(count);
    EXPECT_EQ(result, activities(c.mergedRanks));
  }
}

}  // namespace
}  // namespace srcpsp
