#include <gtest/gtest.h>

#include <string>

#include "experiment/row_evaluation.h"
#include "tests/policy_fixture.h"
#include "tests/test_support.h"

namespace srcpsp {
namespace {

RowLimits everyEvaluator(int runs) {
  RowLimits limits;
  limits.evaluators = EvaluatorSet{.merged = true, .sim = true, .exact = true, .pert = true};
  limits.runs = runs;
  limits.storeBudget = limits.exactBudget = std::uint64_t{1} << 30;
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

}  // namespace
}  // namespace srcpsp
