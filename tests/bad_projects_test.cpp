#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/test_support.h"

// Projects that read well but that no policy finishes normally, each a tiny
// fixture named after its fault, run whole through srcpsp-batch with every
// evaluator (the compact merged chain as well as the dialogue's store): each
// evaluator ends with its own status, and no figure under ok leaves the
// doubles. Under the sanitizers a read of memory never written or a
// reference to nothing ends the program, which fails the run.

// ctest label threads: BadProjects

namespace srcpsp {
namespace {

using Row = std::map<std::string, std::string>;

std::vector<std::string> splitCsv(const std::string& line) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, ',')) fields.push_back(field);
  if (!line.empty() && line.back() == ',') fields.push_back("");
  return fields;
}

// The one row of a CSV result text by column name; a message with commas
// is cut, which the checks below do not read.
Row onlyRow(const std::string& text) {
  std::istringstream in(text);
  std::string header, line;
  while (std::getline(in, header) && header.starts_with('#')) {}
  std::getline(in, line);
  const std::vector<std::string> names = splitCsv(header), fields = splitCsv(line);
  Row row;
  for (std::size_t c = 0; c < names.size() && c < fields.size(); ++c) row[names[c]] = fields[c];
  return row;
}

bool isNonFinite(const std::string& field) {
  return field.find("nan") != std::string::npos || field.find("inf") != std::string::npos;
}

// Every field of the evaluator's columns is finite where its status is ok.
void expectFiniteUnderOk(const Row& row, const std::string& evaluator) {
  if (row.at(evaluator + "_status") != "ok") return;
  for (const auto& [name, value] : row) {
    const bool ofEvaluator = name.rfind(evaluator + "_", 0) == 0;
    EXPECT_FALSE(ofEvaluator && isNonFinite(value)) << name << "=" << value;
  }
}

TEST(BadProjects, EveryEvaluatorEndsWithItsStatusAndFiniteFigures) {
  const struct {
    const char* fixture;
    const char* merged;  // the statuses of merged, sim, exact, pert
    const char* sim;
    const char* exact;
    const char* pert;
  } cases[] = {
      // The end activity starts at once: the chains' first level is empty.
      {"start_and_end_only.rcp", "ok", "ok", "ok", "ok"},
      {"negative_availability.rcp", "stall", "stall", "stall", "ok"},
      {"requirement_above_availability.rcp", "stall", "stall", "stall", "ok"},
      {"no_resources.rcp", "ok", "ok", "ok", "ok"},
      {"cycle_restarts_activity.rcp", "stall", "stall", "stall", "stall"},
      {"start_activity_own_successor.rcp", "ok", "ok", "ok", "ok"},
      {"start_links_past_predecessor.rcp", "ok", "stall", "stall", "stall"},
  };
  testing::TempFolder temp;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    const std::string file = testing::fixturePath(c.fixture);
    const testing::Finished all = testing::runCommand(
        SRCPSP_BATCH_BINARY,
        {"--quiet", "--threads", "2", "--runs", "100", "--evaluate", "merged,sim,exact,pert", file},
        temp.path());
    EXPECT_EQ(all.status, 0) << all.err;
    const Row row = onlyRow(all.out);
    ASSERT_TRUE(row.count("merged_status")) << all.out;
    EXPECT_EQ(row.at("merged_status"), c.merged);
    EXPECT_EQ(row.at("sim_status"), c.sim);
    EXPECT_EQ(row.at("exact_status"), c.exact);
    EXPECT_EQ(row.at("pert_status"), c.pert);
    for (const char* evaluator : {"merged", "sim", "exact", "pert"})
      expectFiniteUnderOk(row, evaluator);
    // Above the dialogue's 100,000 states a level the merged chain is the
    // compact one, which must say the same.
    const testing::Finished compact = testing::runCommand(
        SRCPSP_BATCH_BINARY,
        {"--quiet", "--threads", "2", "--evaluate", "merged", "--max-states", "200000", file},
        temp.path());
    EXPECT_EQ(compact.status, 0) << compact.err;
    const Row compactRow = onlyRow(compact.out);
    ASSERT_TRUE(compactRow.count("merged_status")) << compact.out;
    EXPECT_EQ(compactRow.at("merged_status"), c.merged);
    expectFiniteUnderOk(compactRow, "merged");
  }
}

}  // namespace
}  // namespace srcpsp
