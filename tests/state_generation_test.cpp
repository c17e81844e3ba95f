/*
 * Runs the level-by-level state generation on small projects and compares what it reports, and
 * what it leaves in the store, with figures that can be worked out by hand. A level holds states
 * with equally many finished activities, and two buffers take turns holding the level being
 * expanded and the one being filled. evaluate does a whole run on a store of dialogueMaxStates
 * slots. Tests that need an early level instead pass a tiny store, so that the run overflows and
 * leaves that level readable. The later tests push a level to the capacity, directly and through a
 * session, and compare the two state lookups bit for bit.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/session.h"
#include "evaluation/evaluation_report.h"
#include "tests/evaluation_fixture.h"
#include "tests/test_support.h"

namespace srcpsp {
namespace {

using namespace srcpsp::testing;

// Each row gives a duration, the requirement per resource and the successors. This is the chain 0,
// 1, 2, in which activity 1 takes 3 of the 4 units for a mean of 2.5.
Project threeActivities(double endDuration) {
  return projectOf({4}, {{0, {0}, {1}}, {2.5, {3}, {2}}, {endDuration, {0}, {}}});
}

// Activities 1 and 2, each of mean duration 1, between the start and the end.
Project twoParallel(double availability) {
  // The availability decides the course: with 2 units both activities run together, with 1 they
  // run one after the other.
  return projectOf({availability}, {{0, {0}, {1, 2}}, {1, {1}, {3}}, {1, {1}, {3}}, {0, {0}, {}}});
}

// Members come out in ascending index order, so a result can be compared directly with a literal
// list.
std::vector<int> activitiesOf(const ConstActivitySet set, const BuiltPolicy& policy) {
  std::vector<int> members;
  for (int i = 0; i < policy.project.activityCount; ++i)
    if (contains(set, policy.sets, i)) members.push_back(i);
  return members;
}

// A whole generation on a store of its own, and the figures it reports.
struct Evaluated {
  // Kept alive after the run so that a test can still read the states of the last level.
  std::unique_ptr<StateStore> store;
  GenerationRun run;
  EvaluationResult result;
};

Evaluated evaluate(const BuiltPolicy& policy) {
  Evaluated e{storeFor(policy, dialogueMaxStates), {}, {}};
  e.run = generate(*e.store, policy);
  e.result = e.run.generation.reported;
  return e;
}

std::vector<int> activeListOf(const StateStore& store, int buffer, int slot) {
  const StartContext c = contextOf(store, buffer, slot);
  // Two pointers cannot form an initializer list of ints, so the braces select the range
  // constructor and copy activeCount entries.
  return {c.activeList, c.activeList + c.activeCount};
}

TEST(StateGeneration, OneActivityReportsItsDurationWithoutTheEnds) {
  // Both end durations must give the same figures: a mean of 3 for the last activity must not turn
  // 2.5 into 5.5.
  for (const double endDuration : {0.0, 3.0}) {
    SCOPED_TRACE(endDuration);
    const Evaluated e = evaluate(*policyInIndexOrder(threeActivities(endDuration)));
    EXPECT_FALSE(e.run.generation.overflow);
    EXPECT_EQ(e.run.progress, "[1][2][3]");
    EXPECT_EQ(e.result.probability, 1.0);
    EXPECT_EQ(e.result.time, 2.5);
    // All 4 units are back, including the 3 that activity 1 held.
    EXPECT_EQ(e.result.remaining, std::vector<double>{4});
  }
}

TEST(StateGeneration, TwoParallelActivitiesMergeIntoTheMeanOfTheLarger) {
  const auto policy = policyInIndexOrder(twoParallel(2));
  const Evaluated e = evaluate(*policy);
  EXPECT_EQ(e.run.progress, marksUpTo(4));
  EXPECT_EQ(e.run.generation.largestLevel, 2);
  EXPECT_EQ(e.result.probability, 1.0);
  // Both rates are 1, so the first completion comes after 1 / (1 + 1) = 0.5 on average and the
  // other activity needs 1 more, which makes 1.5.
  EXPECT_EQ(e.result.time, 1.5);

  // A store of two slots a level stops when level 1 is full: both of its
  // states are still there to read.
  auto small = storeFor(*policy, 2);
  const GenerationRun stopped = generate(*small, *policy);
  ASSERT_TRUE(stopped.generation.overflow);
  // The run stops while level 1 is being filled, before the first mark is written.
  EXPECT_EQ(stopped.progress, "");
  ASSERT_EQ(small->level[1].stateCount, 2);
  for (int slot = 0; slot < 2; ++slot) {
    // Slot 0 comes from finishing activity 1 and holds {0, 1}; slot 1 comes from finishing 2 and
    // holds {0, 2}. Each has probability 1 / (1 + 1).
    EXPECT_EQ(activitiesOf(finishedSetOf(*small, 1, slot), *policy),
              (std::vector<int>{0, slot + 1}));
    EXPECT_EQ(small->level[1].probability[slot], 0.5);
    EXPECT_EQ(small->level[1].time[slot], 0.5);
  }
}

TEST(StateGeneration, OneAtATimeTheHigherPriorityGoesFirst) {
  // The list puts 2 before 1. The single unit goes to 2 first, so the means add up to 1 + 1 = 2
  // and each level has one state.
  const auto policy = buildPolicy(twoParallel(1), {0, 2, 1, 3}, {});
  const Evaluated e = evaluate(*policy);
  EXPECT_EQ(e.run.progress, marksUpTo(4));
  EXPECT_EQ(e.run.generation.largestLevel, 1);
  EXPECT_EQ(e.result.probability, 1.0);
  EXPECT_EQ(e.result.time, 2.0);

  auto small = storeFor(*policy, 1);
  // With one slot a level, the first new state already fills level 1, so levels 0 and 1 can both
  // be inspected.
  ASSERT_TRUE(generate(*small, *policy).generation.overflow);
  EXPECT_EQ(activeListOf(*small, 0, 0), std::vector<int>{2});
  EXPECT_EQ(contextOf(*small, 0, 0).eligibleList[0], 1);
  EXPECT_EQ(activitiesOf(finishedSetOf(*small, 1, 0), *policy), (std::vector<int>{0, 2}));
  // The starts that follow the completion of 2 are already part of the stored state, although this
  // state filled the level.
  EXPECT_EQ(activeListOf(*small, 1, 0), std::vector<int>{1});
}

TEST(StateGeneration, MergedStateGoesOnWithTheArrivalThatCreatedIt) {
  // 1 and 2 start together. Finishing 1 first leaves 3 waiting for room, and
  // 3 takes all of it once 2 is done. Finishing 2 first starts 4; when 1 then
  // finishes, this later path reaches {0, 1, 2} with 4 in progress instead
  // of 3, and is merged away.
  // The durations make the two weights, divided before they multiply, give
  // other last bits than one division of the weighted sum.
  const double d1 = 1, d2 = 2, d3 = 1, d4 = 0.5;
  // In numbers: the rates are 1, 0.5, 1 and 2. The first path has probability 2/3 and time 8/3,
  // the later one 1/9 and 1. Merged they give 7/9 and 17/7, and the completion of 3 at rate 1 adds
  // 1, so the reported time is 24/7, about 3.43.
  const auto policy = policyInIndexOrder(projectOf(
      {2}, {{0, {0}, {1, 2}}, {d1, {1}, {3}}, {d2, {1}, {4}}, {d3, {2}, {}}, {d4, {1}, {}}}));
  const Evaluated e = evaluate(*policy);
  EXPECT_EQ(e.run.progress, marksUpTo(5));
  // Total rates as the starts and completions maintain them.
  const double r1 = 1 / d1, r2 = 1 / d2, r3 = 1 / d3, r4 = 1 / d4;
  // The checks below compare doubles exactly, so these expressions must keep the order of
  // operations of the generation, not just its algebra.
  const double start = r2 + r1, firstRate = start - r1, laterRate = r4 + (start - r2);
  const double pFirst = (r1 / start) * (r2 / firstRate), tFirst = 1.0 / start + 1.0 / firstRate;
  const double pIn = (r2 / start) * (r1 / laterRate), tIn = 1.0 / start + 1.0 / laterRate;
  const double pMerged = pFirst + pIn;
  const double tMerged = (pFirst / pMerged) * tFirst + tIn * (pIn / pMerged);
  const double mergedRate = r3 + (firstRate - r2);
  // Guards the test itself: if other durations made both formulas round alike, the exact
  // comparison below could no longer tell them apart.
  ASSERT_NE(tMerged + 1.0 / mergedRate, (pFirst * tFirst + pIn * tIn) / pMerged + 1.0 / mergedRate);
  // Reported: level 3's first state, {0, 1, 2, 3} with 4 in progress, reached
  // from the merged state by the completion of 3 alone.
  EXPECT_EQ(e.result.remaining, std::vector<double>{1});
  EXPECT_EQ(e.result.probability, pMerged * (r3 / mergedRate));
  EXPECT_EQ(e.result.time, tMerged + 1.0 / mergedRate);
  EXPECT_EQ(activeListOf(*e.store, e.run.generation.currentBuffer, 0), std::vector<int>{4});
}

TEST(StateGeneration, NothingStartableReportsNoProbabilityOnAUsedStoreToo) {
  const auto normal = policyInIndexOrder(threeActivities(0));
  const auto stuck =
      policyInIndexOrder(projectOf({1}, {{0, {0}, {1}}, {1, {2}, {2}}, {0, {0}, {}}}));
  auto store = storeFor(*stuck, dialogueMaxStates);
  // Fills the store with another run first, so that leftovers would show in the figures of the
  // second. Both projects have three activities and one resource, so one store fits both.
  generate(*store, *normal);
  const GenerationRun run = generate(*store, *stuck);
  EXPECT_EQ(run.progress, "[1]");
  const EvaluationResult result = run.generation.reported;
  EXPECT_EQ(result.probability, 0.0);
  EXPECT_EQ(result.time, 0.0);
  EXPECT_EQ(result.remaining, std::vector<double>{1});
}

TEST(StateGeneration, ListsHoldMoreThanTwentyFourActivities) {
  // 30 in progress at once (no resources), or 29 eligible while one runs.
  const auto parallel = policyInIndexOrder(layeredProject({{30}}));
  std::vector<ActivityRow> rows{{0, {0}, {}}};
  for (int i = 1; i <= 30; ++i) {
    rows[0].successors.push_back(i);
    // Each needs the only unit, so one runs while the others queue. Successor 31 is the end row
    // appended after the loop.
    rows.push_back({1, {1}, {31}});
  }
  rows.push_back({0, {0}, {}});
  const auto queued = policyInIndexOrder(projectOf({1}, rows));

  auto store = storeFor(*parallel, 1);
  // Level 0 is complete before the first new state fills level 1, so its lists can be read despite
  // the overflow.
  ASSERT_TRUE(generate(*store, *parallel).generation.overflow);
  EXPECT_EQ(store->level[0].activeCount[0], 30);
  auto wider = storeFor(*parallel, 1000);
  const GenerationRun run = generate(*wider, *parallel);
  EXPECT_TRUE(run.generation.overflow);
  // Level n holds the ways to choose n finished activities out of 30: 30, then 435, both below
  // 1000, and then 4060.
  EXPECT_EQ(run.progress, "[1][2]") << "435 states in level 2, 4060 in level 3";

  auto queue = storeFor(*queued, 1);
  ASSERT_TRUE(generate(*queue, *queued).generation.overflow);
  EXPECT_EQ(queue->level[0].activeCount[0], 1);
  EXPECT_EQ(queue->level[0].eligibleCount[0], 29);
  const Evaluated e = evaluate(*queued);
  EXPECT_EQ(e.run.progress, marksUpTo(32));
  EXPECT_NEAR(e.result.time, 30.0, 1e-9);
}

TEST(StateGeneration, NewStateThatFillsTheLevelStopsButMergesDoNot) {
  // Three parallel activities: levels of 3, 3 and 1 states; in level 2 the
  // third new state is followed by merges only.
  const auto three = policyInIndexOrder(layeredProject({{1}, {1}, {1}}));
  struct Case {
    int capacity;
    bool overflow;
    std::string progress;
  };
  // With 3 slots, the third state of level 1 fills it and stops the run before any mark. With 4,
  // levels of 3 stay below the capacity: {1} leads to {1, 2} and {1, 3}, {2} adds {2, 3}, and the
  // rest merge.
  const Case cases[] = {{3, true, ""}, {4, false, marksUpTo(5)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capacity);
    auto store = storeFor(*three, c.capacity);
    const GenerationRun run = generate(*store, *three);
    EXPECT_EQ(run.generation.overflow, c.overflow);
    EXPECT_EQ(run.progress, c.progress);
    if (c.overflow) {
      EXPECT_EQ(store->level[1].stateCount, c.capacity);
    }
  }
}

TEST(StateGeneration, LevelOf99999StatesPassesAndOneMoreStops) {
  const auto widest = policyInIndexOrder(layeredProject(widestLevel99999()));
  auto store = storeFor(*widest, dialogueMaxStates);
  const GenerationRun run = generate(*store, *widest);
  EXPECT_FALSE(run.generation.overflow);
  // A level may hold at most one state less than the capacity, because the state that takes the
  // last slot stops the run.
  EXPECT_EQ(run.generation.largestLevel, dialogueMaxStates - 1);
  EXPECT_EQ(run.generation.totalStates, 1077121);
  EXPECT_EQ(run.progress, marksUpTo(35));

  std::vector<std::vector<int>> blocks = widestLevel99999();
  blocks.push_back({1});
  const auto wider = policyInIndexOrder(layeredProject(blocks));
  auto full = storeFor(*wider, dialogueMaxStates);
  const GenerationRun stopped = generate(*full, *wider);
  ASSERT_TRUE(stopped.generation.overflow);
  EXPECT_EQ(stopped.progress, marksUpTo(stopped.generation.levels));
  // currentBuffer is the level being expanded, so the level that filled up is in the other buffer.
  EXPECT_EQ(full->level[1 - stopped.generation.currentBuffer].stateCount, dialogueMaxStates);
}

TEST(StateGeneration, SessionStopsWithTheStateLimitMessage) {
  std::vector<std::vector<int>> blocks = widestLevel99999();
  blocks.push_back({1});
  const Project project = layeredProject(blocks);
  const TempFolder temp;
  const std::string& folder = temp.path();
  ASSERT_EQ(::mkdir((folder + "/PROJECTS_J30").c_str(), 0755), 0);
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the session reads it.
  std::ofstream(folder + "/PROJECTS_J30/J30_1.RCP") << projectFileText(project);

  const auto policy = policyInIndexOrder(project);
  auto store = storeFor(*policy, dialogueMaxStates);
  // A direct run supplies the number of marks expected before the message. It uses index order, so
  // the test relies on the session's own policy overflowing at the same level.
  const int levels = generate(*store, *policy).generation.levels;

  std::istringstream in("0 1 0.5 0 q\n");
  std::ostringstream out;
  Console console{in, out};
  SessionSettings settings;
  settings.dataRoot = folder;
  settings.memoryBudget = ampleBudget;
  EXPECT_EQ(runSession(console, settings), fatalExitStatus);
  std::string ending = "\n";
  ending += marksUpTo(levels);
  ending += "\nNumber of states (100000) exceeds maximum number of states (100000).";
  ending += "\nPress any key to quit...";
  const std::string text = out.str();
  EXPECT_TRUE(text.ends_with(ending)) << text;
}

TEST(StateGeneration, IndexedAndPlainLookupGiveTheSameBits) {
  SRCPSP_SKIP_WITHOUT_DATASETS();
  struct Case {
    int project;
    double switching, pairs;
  };
  for (const Case c : {Case{1, 0.5, 0.5}, Case{2, 0.3, 0.5}, Case{4, 0.7, 0.9}}) {
    SCOPED_TRACE(c.project);
    const Project project =
        readProjectFile(datasetsDir() + "/PROJECTS_J30/J30_" + std::to_string(c.project) + ".RCP");
    ASSERT_EQ(project.activityCount, 32);
    const auto policy = drawPolicy(project, c.switching, c.pairs);
    // Separate stores keep each lookup's run independent of what the other one wrote.
    auto indexed = storeFor(*policy, dialogueMaxStates),
         scanned = storeFor(*policy, dialogueMaxStates);
    const GenerationRun a = generate(*indexed, *policy, StateLookup::indexed);
    const GenerationRun b = generate(*scanned, *policy, StateLookup::plainScan);
    EXPECT_EQ(a.progress, b.progress);
    EXPECT_EQ(a.generation.totalStates, b.generation.totalStates);
    // Makes sure the levels are large enough for the lookup to have real work.
    EXPECT_GT(a.generation.largestLevel, 100);
    const EvaluationResult x = a.generation.reported;
    const EvaluationResult y = b.generation.reported;
    // Compares bytes because == would accept 0.0 for -0.0.
    EXPECT_EQ(std::memcmp(&x.probability, &y.probability, sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(&x.time, &y.time, sizeof(double)), 0);
    EXPECT_EQ(x.remaining, y.remaining);
  }
}

}  // namespace
}  // namespace srcpsp
