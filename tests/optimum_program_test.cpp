/*
 * Runs the batch and search programs in a prepared folder and checks what they report about the
 * optimum: the optimal_* fields of the rows, the decision tables on disk, the gaps of a search,
 * and the failures. The fixture writes a solvable project and a copy with one zero duration; each
 * test then reads the printed rows by field name and compares them with each other or with the
 * table files.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "experiment/record_format.h"
#include "optimum/decision_table.h"
#include "tests/evaluation_fixture.h"
#include "tests/optimum_fixture.h"
#include "tests/program_fixture.h"
#include "tests/test_support.h"

// srcpsp-batch with the evaluator optimal: once per file, beside every
// row's policy, and the decision tables of --optimal-policy.

// ctest label threads: OptimumProgram

namespace srcpsp {
namespace {

namespace fs = std::filesystem;

using Rows = std::vector<testing::NamedRow>;
using testing::namedRows;

class OptimumProgram : public testing::ProgramFolder {
 protected:
  void SetUp() override {
    quiet = false;
    ProgramFolder::SetUp();
    const std::vector<testing::OptimumCase> cases = testing::optimumCases();
    std::ofstream(folder + "/eight.rcp")
        << testing::projectFileText(testing::projectOfCase(cases.back()));
    Project zero = testing::projectOfCase(cases.back());
    // Index 3 is the activity that the program's message calls activity 4, counting from 1.
    zero.duration[3] = 0.0;
    std::ofstream(folder + "/zero.rcp") << testing::projectFileText(zero);
  }
};

TEST_F(OptimumProgram, OncePerFileBesideEveryPolicyWithItsTable) {
  const testing::Finished run =
      batch({"--evaluate", "exact,optimal", "--policies", "3", "--threads", "4", "--quiet",
             "--optimal-policy", "tables", "eight.rcp", "projects/J30_1.RCP", "zero.rcp"});
  ASSERT_EQ(run.status, 0) << run.err;
  const Rows rows = namedRows(run.out);
  // Three files with three policies each.
  ASSERT_EQ(rows.size(), 9u);
  std::map<std::string, std::string> figures;  // per file: every optimal_* field
  for (const auto& row : rows) {
    std::string mine;
    for (const auto& [name, value] : row)
      if (name.rfind("optimal_", 0) == 0) mine += name + "=" + value + " ";
    // emplace keeps the text of a file's first row, so each later row is compared with that one.
    // Equal seconds show that the optimum was not computed again for another policy.
    const auto [at, added] = figures.emplace(row.at("file"), mine);
    EXPECT_EQ(at->second, mine) << "one computation per file, seconds included";
    if (row.at("file") == "zero.rcp") {
      EXPECT_EQ(row.at("optimal_status"), "unsupported");
      EXPECT_EQ(row.at("optimal_makespan"), "");
      EXPECT_NE(row.at("message").find("optimal: activity 4 has a duration"), std::string::npos);
      continue;
    }
    EXPECT_EQ(row.at("optimal_status"), "ok");
    // The optimum is a minimum over policies, so no drawn policy can have a smaller exact mean.
    EXPECT_LE(std::stod(row.at("optimal_makespan")), std::stod(row.at("exact_makespan")));
  }
  // An unsupported project leaves no table behind.
  EXPECT_FALSE(fs::exists(folder + "/tables/zero.rcp.optimal"));
  for (const char* name : {"eight.rcp", "J30_1.RCP"}) {
    const TableReading table =
        readDecisionTable(testing::readFile(folder + "/tables/" + name + ".optimal"));
    ASSERT_EQ(table.error, "") << name;
    EXPECT_GT(table.table.entries.size(), 1u);
    for (const auto& row : rows) {
      // Tables are named by file name alone, while a row may carry a folder, as projects/J30_1.RCP
      // does.
      if (fs::path(row.at("file")).filename() != name) continue;
      EXPECT_DOUBLE_EQ(table.table.meanMakespan, std::stod(row.at("optimal_makespan"))) << name;
    }
  }
}

TEST_F(OptimumProgram, SearchRowsMeasureTheirGapToTheOptimum) {
  const testing::Finished plain = testing::runCommand(
      SRCPSP_SEARCH_BINARY, {"--budget-evals", "50", "--quiet", "eight.rcp"}, folder);
  ASSERT_EQ(plain.status, 0) << plain.err;
  // The whole output is searched, header included, so the optimal columns must be absent and not
  // just empty.
  EXPECT_EQ(plain.out.find("optimal"), std::string::npos) << "only with --optimal";
  const testing::Finished run = testing::runCommand(
      SRCPSP_SEARCH_BINARY, {"--optimal", "--budget-evals", "50", "--quiet", "eight.rcp"}, folder);
  ASSERT_EQ(run.status, 0) << run.err;
  const Rows rows = namedRows(run.out);
  ASSERT_EQ(rows.size(), 1u);
  const auto& row = rows[0];
  EXPECT_EQ(row.at("optimal_status"), "ok");
  const double optimum = std::stod(row.at("optimal_makespan"));
  // The same fields exist for the policy found and, with the prefix, for the baseline.
  for (const char* prefix : {"", "baseline_"}) {
    const double mean = std::stod(row.at(std::string(prefix) + "exact_makespan"));
    // The gap is a percentage of the optimum: a mean of 21 against an optimum of 20 gives 5.
    EXPECT_NEAR(std::stod(row.at(std::string(prefix) + "gap_optimal")),
                100.0 * (mean - optimum) / optimum, 1e-9)
        << prefix;
    // The small relative margin allows for rounding when a policy reaches the optimum itself.
    EXPECT_GE(mean, optimum * (1 - 1e-12)) << prefix;
  }
}

// The row says why, and so do standard error and the exit status.
TEST_F(OptimumProgram, TableThatCannotBeWrittenFailsTheRun) {
  // A folder placed where the table file belongs makes the write fail whatever the user's
  // permissions are.
  fs::create_directories(folder + "/tables/eight.rcp.optimal");
  const testing::Finished run =
      batch({"--evaluate", "optimal", "--quiet", "--optimal-policy", "tables", "eight.rcp"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("eight.rcp: cannot write the decision table"), std::string::npos)
      << run.err;
  // The row is still printed although the run exits with 1, and it carries the reason too.
  const Rows rows = namedRows(run.out);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_NE(rows[0].at("message").find("cannot write the decision table"), std::string::npos);
}

TEST_F(OptimumProgram, UsageErrors) {
  // Each case pairs arguments with a piece of the expected message. The first gives no --evaluate,
  // so the table option stands without the evaluator it needs; the last passes an empty folder
  // name through the = form.
  testing::expectUsageErrors(
      SRCPSP_BATCH_BINARY, folder,
      {
          {{"--optimal-policy", "tables", "projects"}, "--optimal-policy needs optimal"},
          {{"--evaluate", "optimal,optimal", "projects"}, "optimal is named twice"},
          {{"--evaluate", "optimum", "projects"}, "among merged, sim, exact, pert and optimal"},
          {{"--optimal-policy=", "--evaluate", "optimal", "projects"},
           "--optimal-policy: expected a folder"},
      });
}

}  // namespace
}  // namespace srcpsp
