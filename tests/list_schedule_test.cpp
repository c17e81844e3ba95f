#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "project/critical_path.h"
#include "project/resource_usage.h"
#include "simulation/list_schedule.h"
#include "tests/evaluation_fixture.h"
#include "tests/test_support.h"

// The deterministic list schedule of a policy (every activity at its mean
// duration) on hand-made projects, and its invariants on drawn J30 and J120
// policies.

namespace srcpsp {
namespace {

using testing::buildPolicy;
using testing::indexOrder;
using testing::projectOf;

ListSchedule scheduleOf(const DrawnPolicy& policy) {
  return listSchedule(policy.project, policy.tables);
}

// The usage as (time, levels...) rows.
std::vector<std::vector<double>> stepsOf(const ResourceUsage& usage) {
  std::vector<std::vector<double>> steps;
  for (int s = 0; s < stepCount(usage); ++s) {
    steps.push_back({usage.time[s]});
    for (int k = 0; k < usage.resourceCount; ++k) steps.back().push_back(usageAt(usage, s, k));
  }
  return steps;
}

TEST(ListSchedule, PriorityDecidesWhoWaits) {
  // 1 (3 long) and 2 (1 long) each take 2 of 3: one at a time.
  const Project project =
      projectOf({3}, {{0, {0}, {1, 2}}, {3, {2}, {3}}, {1, {2}, {3}}, {0, {0}, {}}});
  const auto first = buildPolicy(project, {0, 1, 2, 3}, {});
  const ListSchedule a = scheduleOf(*first);
  EXPECT_EQ(a.start, (std::vector<double>{0, 0, 3, 4}));
  EXPECT_EQ(a.finish, (std::vector<double>{0, 3, 4, 4}));
  EXPECT_EQ(a.startOrder, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(a.makespan, 4.0);
  EXPECT_FALSE(a.stalled);
  EXPECT_EQ(stepsOf(a.usage), (std::vector<std::vector<double>>{{0, 2}, {3, 2}, {4, 0}}));
  const auto second = buildPolicy(project, {0, 2, 1, 3}, {});
  const ListSchedule b = scheduleOf(*second);
  EXPECT_EQ(b.start, (std::vector<double>{0, 1, 0, 4}));
  EXPECT_EQ(b.startOrder, (std::vector<int>{0, 2, 1, 3}));
  EXPECT_EQ(stepsOf(b.usage), (std::vector<std::vector<double>>{{0, 2}, {1, 2}, {4, 0}}));
}

TEST(ListSchedule, PassStartsALowerPriorityActivityThatFits) {
  // 1 needs 4 of 4 but 2 holds 2 from the start; 3 needs 1 and fits beside 2.
  const Project project = projectOf(
      {4}, {{0, {0}, {1, 2, 3}}, {2, {4}, {4}}, {5, {2}, {4}}, {2, {1}, {4}}, {0, {0}, {}}});
  const auto policy = buildPolicy(project, {0, 2, 1, 3, 4}, {});
  const ListSchedule s = scheduleOf(*policy);
  EXPECT_EQ(s.start, (std::vector<double>{0, 5, 0, 0, 7}));
  EXPECT_EQ(s.makespan, 7.0);
  EXPECT_EQ(stepsOf(s.usage), (std::vector<std::vector<double>>{{0, 3}, {2, 2}, {5, 4}, {7, 0}}));
}

// 2 may not start before 1, which follows 3 (done at 3). Where 1 comes
// first in the list, the pass that starts 1 starts 2 after it; where 2 comes
// first, that pass has tried 2 already, and 2 waits for the next decision,
// at 1's finish.
TEST(ListSchedule, PairHoldsItsSecondUntilTheFirstStarts) {
  const Project project =
      projectOf({9}, {{0, {0}, {2, 3}}, {2, {1}, {4}}, {1, {1}, {4}}, {3, {1}, {1}}, {0, {0}, {}}});
  const auto firstAhead = buildPolicy(project, {0, 3, 1, 2, 4}, {{1, 2}});
  const ListSchedule a = scheduleOf(*firstAhead);
  EXPECT_EQ(a.start, (std::vector<double>{0, 3, 3, 0, 5}));
  EXPECT_EQ(a.startOrder, (std::vector<int>{0, 3, 1, 2, 4}));
  const auto secondAhead = buildPolicy(project, {0, 2, 3, 1, 4}, {{1, 2}});
  const ListSchedule b = scheduleOf(*secondAhead);
  EXPECT_EQ(b.start, (std::vector<double>{0, 3, 5, 0, 6}));
  EXPECT_EQ(b.startOrder, (std::vector<int>{0, 3, 1, 2, 4}));
}

TEST(ListSchedule, DurationsNotPositiveTakeNothingAndTheEndTakesZero) {
  // 1 has duration 0, 2 a negative one, 3 not a number; the end activity's 6 is not taken.
  const Project project = projectOf({1}, {{0, {0}, {1}},
                                          {0, {1}, {2}},
                                          {-2, {1}, {3}},
                                          {std::nan(""), {1}, {4}},
                                          {1.5, {1}, {5}},
                                          {6, {0}, {}}});
  const auto policy = buildPolicy(project, indexOrder(6), {});
  const ListSchedule s = scheduleOf(*policy);
  EXPECT_EQ(s.start, (std::vector<double>{0, 0, 0, 0, 0, 1.5}));
  EXPECT_EQ(s.finish, (std::vector<double>{0, 0, 0, 0, 1.5, 1.5}));
  EXPECT_EQ(s.makespan, 1.5);
  EXPECT_EQ(stepsOf(s.usage), (std::vector<std::vector<double>>{{0, 1}, {1.5, 0}}));
}

// 1 and 2 both finish at 2. The rule decides after each completion: once 1
// is done, 4 (its successor, needing 1) starts in the room 1 left, before 2
// gives back what 3 (needing 2, higher in the list) waits for.
TEST(ListSchedule, CompletionsAtOneTimeAreTakenOneAtATime) {
  const Project project = projectOf({2}, {{0, {0}, {1, 2, 3}},
                                          {2, {1}, {4}},
                                          {2, {1}, {5}},
                                          {1, {2}, {5}},
                                          {3, {1}, {5}},
                                          {0, {0}, {}}});
  const auto policy = buildPolicy(project, {0, 1, 2, 3, 4, 5}, {});
  const ListSchedule s = scheduleOf(*policy);
  EXPECT_EQ(s.start, (std::vector<double>{0, 0, 0, 5, 2, 6}));
  EXPECT_EQ(s.startOrder, (std::vector<int>{0, 1, 2, 4, 3, 5}));
}

TEST(ListSchedule, StallLeavesTheRestUnstarted) {
  // 2 waits for 1 to start (pair), 1 for 2 to finish (link): nothing starts.
  const Project project =
      projectOf({1}, {{0, {0}, {2}}, {1, {1}, {3}}, {1, {1}, {1}}, {0, {0}, {}}});
  const auto policy = buildPolicy(project, indexOrder(4), {{1, 2}});
  const ListSchedule s = scheduleOf(*policy);
  EXPECT_TRUE(s.stalled);
  EXPECT_TRUE(std::isnan(s.makespan));
  EXPECT_TRUE(std::isnan(s.start[1]) && std::isnan(s.start[2]) && std::isnan(s.finish[3]));
  EXPECT_EQ(s.startOrder, std::vector<int>{0});
  EXPECT_EQ(stepCount(s.usage), 0);
}

// Without resources and pairs every activity starts as soon as its
// predecessors are done: the earliest-start schedule. With them the drawn
// policies keep every link, pair and availability.
TEST(ListSchedule, KeepsLinksPairsAndAvailabilities) {
  for (const char* name :
       {"PROJECTS_J30/J30_1.RCP", "PROJECTS_J30/J30_2.RCP", "PROJECTS_J120/J120_1.RCP"}) {
    SCOPED_TRACE(name);
    Project project = testing::readProjectFile(testing::sourceDir() + "/examples/" + name);
    ASSERT_GT(project.activityCount, 0);
    Project ample = project;
    for (double& amount : ample.availability) amount = 1e9;
    const auto free = testing::drawPolicy(ample, 0.5, 0.0);
    ASSERT_TRUE(free->ssPairs.empty());
    const ListSchedule early = scheduleOf(*free);
    EXPECT_EQ(early.start, *earliestStarts(ample));
    EXPECT_EQ(early.makespan, criticalPathLength(ample));

    const auto drawn = testing::drawPolicy(project, 0.5, 0.9);
    const ListSchedule s = scheduleOf(*drawn);
    ASSERT_FALSE(s.stalled);
    EXPECT_EQ(static_cast<int>(s.startOrder.size()), project.activityCount);
    for (int i = 0; i < project.activityCount; ++i)
      for (const int next : successorsOf(project, i)) EXPECT_LE(s.finish[i], s.start[next]);
    for (const SsPair& pair : drawn->ssPairs) EXPECT_LE(s.start[pair.first], s.start[pair.second]);
    for (int k = 0; k < project.resourceCount; ++k)
      EXPECT_LE(peakUsage(s.usage, k), project.availability[k]);
    EXPECT_GE(s.makespan, *criticalPathLength(project));
  }
}

}  // namespace
}  // namespace srcpsp
