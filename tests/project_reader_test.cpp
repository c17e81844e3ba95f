/*
 * Checks readProject on texts and loadProjectText on paths: what a well-formed file yields, which
 * line and message a broken one gets, and that whole benchmark sets can be read. A reading carries
 * an optional error beside the project, so the tests look at the error first. The tests on the
 * benchmark sets need the datasets and are skipped without them.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "project/project_file.h"
#include "project/project_reader.h"
#include "tests/test_support.h"

namespace srcpsp {
namespace {

// The two counts, the availability of each resource, then for each activity its duration,
// requirements, successor count and successors numbered from 1. The row 0 0 2 2 3 is duration 0,
// requirement 0 and two successors, 2 and 3, stored as 1 and 2.
const char* const workedExample =
    "4 1\n"
    "5\n"
    "\n"
    "0 0 2 2 3\n"
    "3 2 1 4\n"
    "2 1 1 4\n"
    "0 0 0\n";

// The check is not fatal, and the project is returned even after an error: GoogleTest's ASSERT
// macros cannot be used in a function that returns a value.
Project readOrFail(const std::string& text) {
  ProjectReading reading = readProject(text);
  EXPECT_FALSE(reading.error.has_value()) << (reading.error ? reading.error->what : "");
  return reading.project;
}

// Compared field by field, so that a failure shows which one differs; a field added to Project is
// covered only once it is added here.
void expectSameProject(const Project& a, const Project& b) {
  EXPECT_EQ(a.activityCount, b.activityCount);
  EXPECT_EQ(a.resourceCount, b.resourceCount);
  EXPECT_EQ(a.availability, b.availability);
  EXPECT_EQ(a.duration, b.duration);
  EXPECT_EQ(a.requirement, b.requirement);
  EXPECT_EQ(a.successorCount, b.successorCount);
  EXPECT_EQ(a.successorStart, b.successorStart);
  EXPECT_EQ(a.successorList, b.successorList);
}

TEST(ProjectReader, WorkedExample) {
  const Project p = readOrFail(workedExample);
  EXPECT_EQ(p.activityCount, 4);
  EXPECT_EQ(p.resourceCount, 1);
  EXPECT_EQ(p.availability, std::vector<double>{5.0});
  EXPECT_EQ(p.duration, (std::vector<double>{0.0, 3.0, 2.0, 0.0}));
  EXPECT_EQ(p.requirement, (std::vector<double>{0.0, 2.0, 1.0, 0.0}));
  EXPECT_EQ(p.successorCount, (std::vector<int>{2, 1, 1, 0}));
  EXPECT_EQ(p.successorList, (std::vector<int>{1, 2, 3, 3}));
  // Running sums of the counts 2, 1, 1, 0 after a leading 0, one entry more than there are
  // activities. The successors of activity i end where those of i + 1 start, so the last activity
  // has the empty range 4 to 4.
  EXPECT_EQ(p.successorStart, (std::vector<int>{0, 2, 3, 4, 4}));
}

TEST(ProjectReader, WhitespaceLayoutDoesNotMatter) {
  const Project usual = readOrFail(workedExample);
  // In turn: all on one line, one token per line, carriage returns, tabs with rows broken in the
  // middle, and extra tokens after the last activity.
  const std::string layouts[] = {
      "4 1 5 0 0 2 2 3 3 2 1 4 2 1 1 4 0 0 0",
      "4\n1\n5\n0\n0\n2\n2\n3\n3\n2\n1\n4\n2\n1\n1\n4\n0\n0\n0\n",
      "4 1\r\n5\r\n\r\n0 0 2 2 3\r\n3 2 1 4\r\n2 1 1 4\r\n0 0 0\r\n",
      "\n  4\t1\n\t5\n\n0\t0\t2\t2\t3\n3 2 1\n 4\n2 1 1 4\n0 0 0\n\n\n",
      "4 1\n5\n\n0 0 2 2 3\n3 2 1 4\n2 1 1 4\n0 0 0 7 junk -1 2.5\n",
  };
  for (const std::string& text : layouts) expectSameProject(readOrFail(text), usual);
}

TEST(ProjectReader, ValuesKeepTheirFractionsAndSuccessorsTheirOrder) {
  // Activity 0 is 0 0.25 3 4 2 3: duration 0, requirement 0.25 and three successors 4, 2, 3, kept
  // unsorted as 3, 1, 2. The requirement 1e0 shows that values may have an exponent.
  const Project p = readOrFail("4 1 2.5  0 0.25 3 4 2 3  1.5 1 1 4  8 1e0 1 4  0 0 0");
  EXPECT_EQ(p.availability, std::vector<double>{2.5});
  EXPECT_EQ(p.duration, (std::vector<double>{0.0, 1.5, 8.0, 0.0}));
  EXPECT_EQ(p.requirement, (std::vector<double>{0.25, 1.0, 1.0, 0.0}));
  EXPECT_EQ(p.successorList, (std::vector<int>{3, 1, 2, 3, 3}));
}

TEST(ProjectReader, NoResources) {
  // Without resources the availability and the requirements take no tokens at all, so the
  // successor count follows the duration directly: 4 1 3 is duration 4 and one successor, 3.
  const Project p = readOrFail("3 0  0 1 2  4 1 3  0 0");
  EXPECT_EQ(p.resourceCount, 0);
  EXPECT_TRUE(p.availability.empty());
  EXPECT_TRUE(p.requirement.empty());
  EXPECT_EQ(p.duration, (std::vector<double>{0.0, 4.0, 0.0}));
  EXPECT_EQ(p.successorList, (std::vector<int>{1, 2}));
}

TEST(ProjectReader, RepeatedSuccessorIsKeptOnceAtItsFirstPlace) {
  // Activity 0 announces four successors, 3 2 3 2. All four tokens must be consumed, or activity 1
  // would start at the wrong one, but the stored count is that of the distinct ones, 2.
  const Project p = readOrFail("4 0  0 4 3 2 3 2  1 1 4  1 1 4  0 0");
  EXPECT_EQ(p.successorCount[0], 2);
  EXPECT_EQ(p.successorList, (std::vector<int>{2, 1, 3, 3}));
}

// One fixture per way a file can break the layout: the line and the words
// the message must hold.
TEST(ProjectReader, MalformedFilesAreRefusedWithTheirPlace) {
  struct Case {
    const char* fixture;
    int line;
    const char* what;
  };
  // Messages number activities and resources from 0, while a successor's range starts at 1 as in
  // the file. Counts must be written as whole numbers, so 2.0 is refused; 1e400, beyond the range
  // of a double, and nan are refused as values.
  const Case cases[] = {
      {"empty_file.rcp", 1,
       "expected the activity count (a whole number from 2 to 1000000), but the file ends"},
      {"activity_count_not_number.rcp", 1,
       "expected the activity count (a whole number from 2 to 1000000), found \"abc\""},
      {"activity_count_overflow.rcp", 1,
       "expected the activity count (a whole number from 2 to 1000000), found \"99999999999\""},
      {"activity_count_absurd.rcp", 1,
       "expected the activity count (a whole number from 2 to 1000000), found \"2000000\""},
      {"single_activity.rcp", 1,
       "expected the activity count (a whole number from 2 to 1000000), found \"1\""},
      {"negative_resource_count.rcp", 1,
       "expected the resource count (a whole number from 0 to 1000000), found \"-1\""},
      {"availability_not_number.rcp", 2,
       "expected the availability of resource 0 (a number), found \"five\""},
      {"file_ends_early.rcp", 6,
       "expected the successor count of activity 2 (a whole number from 0 to 4), but the file "
       "ends"},
      {"duration_not_number.rcp", 6, "expected the duration of activity 2 (a number), found \"x\""},
      {"fractional_successor_count.rcp", 4,
       "expected the successor count of activity 0 (a whole number from 0 to 4), found \"2.0\""},
      {"successor_count_above_activity_count.rcp", 4,
       "expected the successor count of activity 0 (a whole number from 0 to 4), found \"5\""},
      {"negative_successor_count.rcp", 4,
       "expected the successor count of activity 0 (a whole number from 0 to 4), found \"-1\""},
      {"successor_out_of_range.rcp", 5,
       "expected successor 1 of activity 1 (a whole number from 1 to 4), found \"5\""},
      {"successor_zero.rcp", 5,
       "expected successor 1 of activity 1 (a whole number from 1 to 4), found \"0\""},
      {"requirement_out_of_range.rcp", 5,
       "expected the requirement of activity 1 for resource 0 (a number), found \"1e400\""},
      {"requirement_nan.rcp", 5,
       "expected the requirement of activity 1 for resource 0 (a number), found \"nan\""},
  };
  for (const Case& c : cases) {
    const ProjectReading reading = readProject(testing::readFile(testing::fixturePath(c.fixture)));
    // Fatal because the next lines dereference the error; a fixture that reads without one ends
    // the test, and the cases after it do not run.
    ASSERT_TRUE(reading.error.has_value()) << c.fixture;
    EXPECT_EQ(reading.error->line, c.line) << c.fixture;
    EXPECT_EQ(reading.error->what, c.what) << c.fixture;
  }
}

TEST(ProjectReader, TrailingTokensAreIgnored) {
  const ProjectReading reading =
      readProject(testing::readFile(testing::fixturePath("trailing_garbage_ignored.rcp")));
  EXPECT_FALSE(reading.error.has_value());
}

TEST(ProjectReader, LongTokensAreQuotedShort) {
  // The long token stands where the resource count is expected. The message must cut it and mark
  // the cut with three dots before the closing quote.
  const ProjectReading reading = readProject("4 " + std::string(5000, 'x'));
  ASSERT_TRUE(reading.error.has_value());
  EXPECT_LT(reading.error->what.size(), 120u);
  EXPECT_NE(reading.error->what.find("...\""), std::string::npos);
}

TEST(ProjectFile, OnlyRegularFilesOpen) {
  const testing::TempFolder temp;
  const std::string& folder = temp.path();
  std::string text;
  EXPECT_EQ(loadProjectText(folder + "/missing.RCP", text), FileLoad::cannotOpen);
  // On Linux a folder can be opened for reading and fails only when it is read, so a successful
  // open alone would not tell it from a file.
  EXPECT_EQ(loadProjectText(folder, text), FileLoad::cannotOpen);
  const std::string fifo = folder + "/fifo.RCP";
  // Nobody writes to this pipe, so a plain blocking open for reading would wait for ever and hang
  // the test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(loadProjectText(fifo, text), FileLoad::cannotOpen);  // and does not block
}

void expectEveryFileReads(const std::string& folder, const std::string& prefix, int count,
                          int activities) {
  for (int k = 1; k <= count; ++k) {
    const std::string path = folder + "/" + prefix + std::to_string(k) + ".RCP";
    std::string text;
    ASSERT_EQ(loadProjectText(path, text), FileLoad::loaded) << path;
    const ProjectReading reading = readProject(text);
    // The text after the check is evaluated only on failure, when the error exists. A fatal
    // failure leaves just this function, so the caller still goes on to its next set.
    ASSERT_FALSE(reading.error.has_value())
        << path << ": line " << reading.error->line << ": " << reading.error->what;
    EXPECT_EQ(reading.project.activityCount, activities) << path;
    EXPECT_EQ(reading.project.resourceCount, 4) << path;
  }
}

TEST(ProjectReader, EveryBenchmarkFileReads) {
  SRCPSP_SKIP_WITHOUT_DATASETS();
  const std::string data = testing::datasetsDir();
  // The sets are named after their real activities; a dummy start and a dummy end make 30 into 32
  // and 120 into 122.
  expectEveryFileReads(data + "/PROJECTS_J30", "J30_", 480, 32);
  expectEveryFileReads(data + "/PROJECTS_J120", "J120_", 600, 122);
}

TEST(ProjectReader, RanGenFilesInTheWildRead) {
  SRCPSP_SKIP_WITHOUT_DATASETS();
  const std::string data = testing::datasetsDir() + "/rangen";
  for (int k = 1; k <= 12; ++k) {
    const ProjectReading r =
        readProject(testing::readFile(data + "/RG30/Pat" + std::to_string(k) + ".rcp"));
    // Not fatal, so that one unreadable file does not hide the results of the others.
    EXPECT_FALSE(r.error.has_value()) << "Pat" << k;
    EXPECT_EQ(r.project.activityCount, 32);
  }
  for (int k = 1; k <= 5; ++k) {
    const ProjectReading r =
        readProject(testing::readFile(data + "/RG300/RG300_" + std::to_string(k) + ".rcp"));
    EXPECT_FALSE(r.error.has_value()) << "RG300_" << k;
    EXPECT_EQ(r.project.activityCount, 302);
  }
}

}  // namespace
}  // namespace srcpsp
