#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "evaluation/merged_chain.h"
#include "evaluation/state_generation.h"
#include "parallel/worker_pool.h"
#include "tests/evaluation_fixture.h"
#include "tests/test_support.h"

// The compact merged chain against the dialogue's store: the same reported
// figures, levels and states to the bit, and the same overflows.

// ctest label threads: MergedChain

namespace srcpsp {
namespace {

using testing::bitsOf;

using testing::ActivityRow;
using testing::projectOf;

void expectAsTheStore(const DrawnPolicy& policy, int capacity, WorkerPool* pool,
                      const std::string& where) {
  auto store = testing::storeFor(policy, capacity);
  const Generation g = generateStates(*store, policy.tables, nullptr);
  const MergedChainResult m =
      evaluateMergedChain(policy.tables, ChainLimits{capacity, 1ull << 33}, pool);
  ASSERT_NE(m.status, ChainStatus::tooLarge) << where;
  EXPECT_EQ(m.status == ChainStatus::overflow, g.overflow) << where;
  EXPECT_EQ(m.levels, g.levels) << where;
  if (g.overflow) return;
  EXPECT_EQ(bitsOf(m.probability), bitsOf(g.reported.probability)) << where;
  EXPECT_EQ(bitsOf(m.time), bitsOf(g.reported.time)) << where;
  EXPECT_EQ(m.largestLevel, g.largestLevel) << where;
  EXPECT_EQ(m.totalStates, g.totalStates) << where;
  EXPECT_EQ(m.stallProbability > 0.0, g.stallProbability > 0.0) << where;
}

std::unique_ptr<DrawnPolicy> datasetPolicy(const std::string& file, srcpsp::Answers answers) {
  return srcpsp::drawPolicy(testing::readProjectFile(testing::datasetsDir() + "/" + file), answers);
}

TEST(MergedChain, TheDialoguesFiguresOnJ30AndRanGen) {
  SRCPSP_SKIP_WITHOUT_DATASETS();
  WorkerPoolHandle pool = createWorkerPool(4);
  for (int k = 1; k <= 480; k += 7)
    for (const srcpsp::Answers a : {srcpsp::Answers{0.5, 0.5}, srcpsp::Answers{0.3, 0.01}})
      expectAsTheStore(*datasetPolicy("PROJECTS_J30/J30_" + std::to_string(k) + ".RCP", a),
                       dialogueMaxStates, k % 2 ? pool.get() : nullptr,
                       "J30 " + std::to_string(k) + " " + std::to_string(a.pairs));
  for (int k = 1; k <= 12; ++k)
    expectAsTheStore(*datasetPolicy("rangen/RG30/Pat" + std::to_string(k) + ".rcp", {0.5, 0.5}),
                     dialogueMaxStates, pool.get(), "RG30 " + std::to_string(k));
  // Inner activities of duration 0.
  for (const char* file : {"patterson/pat9.rcp", "patterson/pat13.rcp"}) {
    const auto policy = datasetPolicy(file, {0.5, 0.5});
    expectAsTheStore(*policy, dialogueMaxStates, pool.get(), file);
    const MergedChainResult m =
        evaluateMergedChain(policy->tables, ChainLimits{dialogueMaxStates, 1ull << 33}, nullptr);
    EXPECT_TRUE(std::isfinite(m.probability) && std::isfinite(m.time)) << file;
  }
}

// Levels that take several blocks, and the overflow at the capacity: a
// level of 99,999 states passes, one more state stops.
TEST(MergedChain, WideLevelsAndTheOverflowAtTheCapacity) {
  WorkerPoolHandle pool = createWorkerPool(3);
  const auto widest =
      testing::policyInIndexOrder(testing::layeredProject(testing::widestLevel99999()));
  expectAsTheStore(*widest, dialogueMaxStates, pool.get(), "99999 states a level");
  expectAsTheStore(*widest, 40000, pool.get(), "overflow at 40000");
}

// Shapes where the first arrival's history matters: resources that make
// the merged state keep its first arrival's activities, fractional amounts
// (kept in the record), a successor of the start activity with another
// predecessor (the eligible set kept), and a policy that stalls.
TEST(MergedChain, TheDialoguesFiguresOnHandMadeShapes) {
  const std::vector<ActivityRow> shared = {{0, {0}, {1, 2, 3}}, {2, {2}, {4}}, {3, {2}, {5}},
                                           {1, {1}, {5}},       {4, {1}, {5}}, {0, {0}, {}}};
  const std::vector<ActivityRow> tenths = {{0, {0}, {1, 2, 3}}, {2, {0.3}, {4}}, {3, {0.2}, {5}},
                                           {1, {0.1}, {5}},     {4, {0.3}, {5}}, {0, {0}, {}}};
  const std::vector<ActivityRow> early = {
      {0, {0}, {1, 2}}, {2, {1}, {2, 3}}, {1, {1}, {4}}, {3, {0}, {4}}, {0, {0}, {}}};
  const std::vector<ActivityRow> stalls = {
      {0, {0}, {1, 2}}, {1, {1}, {3}}, {2, {1}, {3}}, {1, {3}, {4}}, {0, {0}, {}}};
  // Two of duration 0 started at once (2 before 1), each finishing at the
  // instant it starts, the first started first.
  const std::vector<ActivityRow> instant = {{0, {0}, {1, 2, 5}}, {0, {1}, {3}}, {0, {1}, {4}},
                                            {2, {2}, {6}},       {3, {1}, {6}}, {1, {1}, {6}},
                                            {0, {0}, {}}};
  const struct {
    const char* name;
    std::vector<double> availability;
    const std::vector<ActivityRow>& rows;
    std::vector<int> list;
  } cases[] = {{"shared resource", {3}, shared, {0, 3, 2, 1, 4, 5}},
               {"tenths", {0.6}, tenths, {0, 1, 2, 3, 4, 5}},
               {"early start", {1}, early, {0, 2, 1, 3, 4}},
               {"stall", {2}, stalls, {0, 1, 2, 3, 4}},
               {"duration 0", {2}, instant, {0, 2, 1, 3, 4, 5, 6}}};
  for (const auto& c : cases) {
    const auto policy = testing::buildPolicy(projectOf(c.availability, c.rows), c.list, {});
    expectAsTheStore(*policy, dialogueMaxStates, nullptr, c.name);
  }
}

// A record keeps the start order of at most mostOrdered activities in
// progress: with one more, anywhere in the chain, it is too large (never an
// overflow of the state count, which memory or --max-states would mend).
TEST(MergedChain, TooManyInProgressToOrderIsTooLarge) {
  WorkerPoolHandle pool = createWorkerPool(2);
  const struct {
    const char* name;
    std::vector<std::vector<int>> blocks;
    bool tooLarge;
  } cases[] = {{"20 at the start", {{20}}, false},
               {"21 at the start", {{21}}, true},
               {"21 after the first completion", {{1, 1}, {1}, {1, 19}}, true}};
  for (const auto& c : cases) {
    const auto policy = testing::policyInIndexOrder(testing::layeredProject(c.blocks));
    const MergedChainResult m =
        evaluateMergedChain(policy->tables, ChainLimits{2000000000, 1ull << 30}, pool.get());
    EXPECT_EQ(m.status, c.tooLarge ? ChainStatus::tooLarge : ChainStatus::ok) << c.name;
    EXPECT_EQ(m.startOrderTooLong, c.tooLarge) << c.name;
    EXPECT_GE(m.levels, 0) << c.name;
  }
}

}  // namespace
}  // namespace srcpsp
