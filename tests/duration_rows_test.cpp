#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "experiment/record_format.h"
#include "tests/program_fixture.h"
#include "tests/test_support.h"

// The rows of srcpsp-batch and srcpsp-search under --durations: the same
// bits for any threads, shards and resumed runs under every law; the chains
// that cannot take a law not-markovian with their columns empty; policy 0
// and the search's baseline under a law.

// ctest label threads: DurationRows

namespace srcpsp {
namespace {

using Row = testing::NamedRow;
using testing::namedRows;
using testing::timelessRows;

class DurationRows : public testing::ProgramFolder {};

// The result text cut after its first `rows` rows, as a stopped run leaves it.
std::string firstRows(const std::string& text, int rows) {
  std::size_t at = text.find('\n', text.find('\n') + 1) + 1;  // past the settings and header
  for (int r = 0; r < rows; ++r) at = text.find('\n', at) + 1;
  return text.substr(0, at);
}

// Under every law, the rows of one thread are those of eight, of two shards
// merged, and of a run resumed after its first rows; each names its law.
TEST_F(DurationRows, SameRowsForThreadsShardsAndResumeUnderEveryLaw) {
  for (const char* law : {"exp", "u1", "u2", "b1", "b2", "erlang:3", "gamma:0.5", "gamma:2",
                          "lognormal:0.5", "uniform:0.3"}) {
    SCOPED_TRACE(law);
    const auto with = [&](std::vector<std::string> extra) {
      extra.insert(extra.end(), {"--durations", law, "--runs", "3000", "--policies", "3",
                                 "--switching", "0.3,0.7", "--evaluate", "sim", "projects"});
      return extra;
    };
    ASSERT_EQ(batch(with({"--threads", "1", "--out", "whole.csv", "--force"})).status, 0);
    const std::string whole = testing::readFile(path("whole.csv"));
    const std::vector<Row> rows = timelessRows(whole);
    ASSERT_EQ(rows.size(), 2u * 2 * 3);
    for (const Row& row : rows) EXPECT_EQ(row.at("durations"), law);
    EXPECT_EQ(timelessRows(batch(with({"--threads", "8"})).out), rows);
    for (const char* shard : {"0/2", "1/2"})
      ASSERT_EQ(batch(with({"--threads", "3", "--shard", shard, "--force", "--out",
                            std::string("part") + shard[0] + ".csv"}))
                    .status,
                0);
    ASSERT_EQ(batch({"--merge", "merged.csv", "--force", "part0.csv", "part1.csv"}).status, 0);
    EXPECT_EQ(timelessRows(testing::readFile(path("merged.csv"))), rows);
    std::ofstream(path("resumed.csv"), std::ios::binary) << firstRows(whole, 5);
    ASSERT_EQ(batch(with({"--threads", "4", "--resume", "--out", "resumed.csv"})).status, 0);
    EXPECT_EQ(timelessRows(testing::readFile(path("resumed.csv"))), rows);
  }
}

// The chains cannot take b1, and the merged chain cannot take erlang:2:
// each is not-markovian with its other columns empty and says so in the
// message; under erlang:2 the exact chain, the bound and the optimum hold
// the phases and report, bound <= optimum <= policy. Policy 0 keeps the
// dialogue's list and pairs but simulates from the row's stream. erlang:1
// is the exponential to the bit.
TEST_F(DurationRows, ChainsReportNotMarkovianUnderALawTheyCannotTakeAndPhasesUnderErlang) {
  const auto run = [&](const char* law) {
    const testing::Finished done =
        batch({"--durations", law, "--runs", "2000", "--policies", "2", "--evaluate",
               "merged,sim,exact,pert,optimal", "projects/J30_1.RCP"});
    EXPECT_EQ(done.status, 0) << done.err;
    std::vector<Row> rows = namedRows(done.out);
    std::sort(rows.begin(), rows.end(),
              [](const Row& a, const Row& b) { return a.at("policy") < b.at("policy"); });
    return rows;
  };
  const std::vector<Row> exp = run("exp");
  ASSERT_EQ(exp.size(), 2u);
  std::vector<Row> one = run("erlang:1");
  for (Row& row : one) row["durations"] = "exp";
  EXPECT_EQ(timelessRows(one), timelessRows(exp));
  for (const char* law : {"b1", "erlang:2"}) {
    SCOPED_TRACE(law);
    const std::vector<Row> rows = run(law);
    ASSERT_EQ(rows.size(), 2u);
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const Row& row = rows[r];
      EXPECT_EQ(row.at("status"), "ok");
      const bool phases = std::string(law) == "erlang:2";
      for (const char* chain : {"merged", "exact", "pert", "optimal"}) {
        const std::string prefix = std::string(chain) + "_";
        if (phases && prefix != "merged_") {
          EXPECT_EQ(row.at(prefix + "status"), "ok") << row.at("message");
          continue;
        }
        for (const auto& [column, value] : row) {
          if (column.starts_with(prefix)) {
            EXPECT_EQ(value, column == prefix + "status" ? "not-markovian" : "") << column;
          }
        }
        EXPECT_NE(row.at("message").find(prefix.substr(0, prefix.size() - 1) +
                                         ": The chain cannot take the durations " + law +
                                         " (not Markovian)."),
                  std::string::npos)
            << row.at("message");
      }
      if (phases) {
        EXPECT_LE(std::stod(row.at("pert_makespan")), std::stod(row.at("optimal_makespan")));
        EXPECT_LE(std::stod(row.at("optimal_makespan")), std::stod(row.at("exact_makespan")));
      }
      EXPECT_EQ(row.at("sim_status"), "ok");
      EXPECT_EQ(row.at("fingerprint"), exp[r].at("fingerprint"));
      EXPECT_NE(row.at("sim_mean"), exp[r].at("sim_mean"));
    }
  }
}

// Under a law the exact chain cannot take, --fitness auto searches by
// simulation; the baseline is the batch's policy 0 under the same law.
TEST_F(DurationRows, SearchSimulatesUnderALawTheChainCannotTake) {
  const testing::Finished searched =
      search({"--durations", "b2", "--budget-evals", "30", "--runs", "2000", "projects/J30_1.RCP"});
  ASSERT_EQ(searched.status, 0) << searched.err;
  const std::vector<Row> rows = namedRows(searched.out);
  ASSERT_EQ(rows.size(), 1u);
  const Row& row = rows[0];
  EXPECT_EQ(row.at("durations"), "b2");
  EXPECT_EQ(row.at("fitness"), "sim");
  EXPECT_EQ(row.at("exact_status"), "not-markovian");
  EXPECT_EQ(row.at("baseline_exact_status"), "not-markovian");
  EXPECT_EQ(row.at("pert_makespan"), "");
  EXPECT_NE(row.at("gap_cp"), "");
  const std::vector<Row> policy0 = namedRows(
      batch({"--durations", "b2", "--runs", "2000", "--evaluate", "sim", "projects/J30_1.RCP"})
          .out);
  ASSERT_EQ(policy0.size(), 1u);
  EXPECT_EQ(row.at("baseline_fingerprint"), policy0[0].at("fingerprint"));
  EXPECT_EQ(row.at("baseline_sim_mean"), policy0[0].at("sim_mean"));
}

}  // namespace
}  // namespace srcpsp
