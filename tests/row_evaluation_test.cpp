#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "experiment/row_evaluation.h"
#include "tests/policy_fixture.h"
#include "tests/test_support.h"

// ctest label threads: RowMemory

namespace srcpsp {
namespace {

RowLimits everyEvaluator(int runs) {
  RowLimits limits;
  limits.evaluators = EvaluatorSet{.merged = true, .sim = true, .exact = true, .pert = true};
  limits.runs = runs;
  limits.memory = std::uint64_t{1} << 30;
  return limits;
}

RowFigures rowOf(const std::string& fixture, const RowLimits& limits) {
  const Project project = testing::readProjectFile(testing::fixturePath(fixture));
  RowWorkspace workspace;
  return evaluateRow(project, RowPolicy{"row", 0.5, 0.5, 0, 1}, workspace, limits);
}

// Durations whose figures leave the range of doubles (sums beyond it, rates
// of durations so small that they overflow) make an error row that names the
// first such figure, never figures of inf or nan under status ok.
TEST(RowEvaluation, FiguresBeyondTheRangeOfDoublesMakeAnErrorRow) {
  const struct {
    const char* fixture;
    const char* named;
  } cases[] = {{"durations_beyond_doubles.rcp", "(sim stderr nan)"},
               {"durations_below_doubles.rcp", "(merged probability nan)"}};
  for (const auto& c : cases) {
    const RowFigures row = rowOf(c.fixture, everyEvaluator(1000));
    EXPECT_NE(row.error.find(c.named), std::string::npos) << c.fixture << ": " << row.error;
    EXPECT_NE(row.error.find("range of doubles"), std::string::npos) << c.fixture;
    EXPECT_FALSE(row.merged || row.sim || row.exact || row.pert) << c.fixture;
  }
}

// One simulated run has no standard error: nan there is no fault.
TEST(RowEvaluation, OneSimulatedRunIsNoError) {
  const Project project =
      testing::readProjectFile(testing::sourceDir() + "/examples/PROJECTS_J30/J30_1.RCP");
  RowWorkspace workspace;
  const RowFigures row =
      evaluateRow(project, RowPolicy{"row", 0.5, 0.5, 0, 1}, workspace, everyEvaluator(1));
  EXPECT_EQ(row.error, "");
  ASSERT_TRUE(row.sim);
  EXPECT_TRUE(row.sim->mean.has_value());
}

// The evaluators of a row run one after the other: the exact chain may take
// the memory of the dialogue's store, which the merged chain is done with.
// 200 KB beside the store is too little for the chain's 0.34 MB.
TEST(RowMemory, TheExactChainTakesWhatTheMergedChainLeaves) {
  const Project project =
      testing::readProjectFile(testing::sourceDir() + "/examples/PROJECTS_J30/J30_2.RCP");
  RowLimits limits;
  limits.evaluators = EvaluatorSet{.merged = true, .sim = false, .exact = true};
  limits.memory = mergedStoreBytes(project, limits.maxStates) + 200000;
  RowWorkspace workspace;
  for (int row = 0; row < 2; ++row) {  // the second row makes the store anew
    const RowFigures figures =
        evaluateRow(project, RowPolicy{"row", 0.5, 0.5, 0, 1}, workspace, limits);
    ASSERT_TRUE(figures.merged && figures.exact);
    EXPECT_EQ(figures.merged->status, EvaluatorStatus::ok) << figures.merged->message;
    EXPECT_EQ(figures.exact->status, EvaluatorStatus::ok) << figures.exact->message;
    EXPECT_GT(figures.exact->bytes, 200000u);
  }
}

// Two rows at once halve --memory: J30_2's exact chain (0.34 MB) overflows
// in its 250 KB of 500 KB, and runs again alone with the whole; with 320 KB
// it overflows alone too, and only then is written so (J30_1's takes 74 KB).
// Each row once.
TEST(RowMemory, ARowShortOfItsShareRunsAgainAloneWithTheWhole) {
  testing::TempFolder temp;
  testing::fillProgramFolder(temp.path());
  const struct {
    const char* memory;
    const char* secondStatus;
  } cases[] = {{"500K", ",ok,"}, {"320K", ",overflow,"}};
  for (const auto& c : cases) {
    const testing::Finished run =
        testing::runCommand(SRCPSP_BATCH_BINARY,
                            {"--quiet", "--evaluate", "exact", "--threads", "2", "--memory",
                             c.memory, "projects/J30_1.RCP", "projects/J30_2.RCP"},
                            temp.path());
    SCOPED_TRACE(c.memory);
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> rows;  // the lines after the settings and the header
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);)
      if (!line.starts_with('#')) rows.push_back(line);
    if (!rows.empty()) rows.erase(rows.begin());
    std::sort(rows.begin(), rows.end());
    ASSERT_EQ(rows.size(), 2u) << run.out;
    EXPECT_NE(rows[0].find(",ok,"), std::string::npos) << rows[0];
    EXPECT_NE(rows[1].find("J30_2.RCP"), std::string::npos) << rows[1];
    EXPECT_NE(rows[1].find(c.secondStatus), std::string::npos) << rows[1];
  }
}

// The tables of a policy grow with the square of the activities: a chain of
// 3,000 needs up to 22 MB of them, refused under 8 MB before any is built,
// evaluated under 64 MB.
TEST(RowMemory, TablesBeyondTheMemoryAreRefusedBeforeTheyAreBuilt) {
  constexpr int n = 3000;
  std::vector<testing::ActivityRow> rows(n, testing::ActivityRow{2, {1}, {}});
  rows.front() = {0, {0}, {1}};
  rows.back() = {0, {0}, {}};
  for (int a = 1; a < n - 1; ++a) rows[a].successors = {a + 1};
  const Project chain = testing::projectOf({1.0}, rows);
  const struct {
    std::uint64_t memory;
    bool refused;
  } cases[] = {{8u << 20, true}, {64u << 20, false}};
  for (const auto& c : cases) {
    RowLimits limits;
    limits.evaluators = EvaluatorSet{.merged = false, .sim = true};
    limits.runs = 10;
    limits.memory = c.memory;
    RowWorkspace workspace;
    const RowFigures row = evaluateRow(chain, RowPolicy{"row", 0.5, 0.5, 0, 1}, workspace, limits);
    SCOPED_TRACE(c.memory);
    EXPECT_EQ(row.error.find("the tables of its 3000 activities") != std::string::npos, c.refused)
        << row.error;
    EXPECT_EQ(row.sim.has_value(), !c.refused);
  }
}

}  // namespace
}  // namespace srcpsp
