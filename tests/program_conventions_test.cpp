#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/test_support.h"

// What every program says about itself (--version, -h, --help), and what the
// programs that run rows say while and after they run, with standard error a
// pipe as in a cluster's log.

// ctest label threads: ProgramConventions

namespace srcpsp {
namespace {

class ProgramConventions : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = temp.path();
    testing::fillProgramFolder(folder);
  }

  testing::TempFolder temp;
  std::string folder;
};

struct Program {
  const char* name;
  std::string binary;
};

std::vector<Program> programs() {
  std::vector<Program> all = {{"srcpsp", SRCPSP_BINARY},
                              {"srcpsp-batch", SRCPSP_BATCH_BINARY},
                              {"srcpsp-search", SRCPSP_SEARCH_BINARY}};
#ifdef SRCPSP_CONVERT_BINARY
  all.push_back({"srcpsp-convert", SRCPSP_CONVERT_BINARY});
#endif
  return all;
}

// --version names the program, the project's version and the commit; -h and
// --help print the usage; none of them starts the dialogue or a run.
TEST_F(ProgramConventions, VersionAndHelpInEveryProgram) {
  const std::regex version(R"(^([a-z-]+) [0-9]+\.[0-9]+\.[0-9]+ \(commit [0-9a-z]+\)\n$)");
  for (const Program& program : programs()) {
    SCOPED_TRACE(program.name);
    const testing::Finished shown = testing::runCommand(program.binary, {"--version"}, folder);
    EXPECT_EQ(shown.status, 0);
    std::smatch match;
    ASSERT_TRUE(std::regex_match(shown.out, match, version)) << shown.out;
    EXPECT_EQ(match[1], program.name);
    for (const char* help : {"-h", "--help"}) {
      const testing::Finished usage = testing::runCommand(program.binary, {help}, folder);
      EXPECT_EQ(usage.status, 0) << help;
      EXPECT_EQ(usage.out.rfind(std::string("usage: ") + program.name, 0), 0u) << usage.out;
      EXPECT_EQ(usage.out.find("Use J30 dataset"), std::string::npos) << "the dialogue started";
      EXPECT_EQ(usage.err, "");
    }
  }
}

// The dialogue takes no arguments: any other is refused before a question.
TEST_F(ProgramConventions, DialogueRefusesOtherArguments) {
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"--bogus"}, {"0"}, {"--help", "--version"}}) {
    const testing::Finished run = testing::runCommand(SRCPSP_BINARY, arguments, folder);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("takes no arguments"), std::string::npos) << run.err;
  }
}

TEST_F(ProgramConventions, ProgressIntervalsRefused) {
  for (const char* binary : {SRCPSP_BATCH_BINARY, SRCPSP_SEARCH_BINARY})
    testing::expectUsageErrors(binary, folder,
                               {
                                   {{"--progress", "0", "projects"}, "--progress: expected"},
                                   {{"--progress", "x", "projects"}, "found \"x\""},
                                   {{"--progress", "2e6", "projects"}, "at most 1000000"},
                                   {{"--progress", "projects"}, "--progress: expected"},
                               });
}

// Without a terminal: plain progress lines at the interval asked for, and the
// closing summary with the rows written, ok, errors, overflows and the file.
TEST_F(ProgramConventions, SummaryAndProgressUnderAPipe) {
  const testing::Finished batch =
      testing::runCommand(SRCPSP_BATCH_BINARY,
                          {"--progress", "0.001", "--runs", "100000", "--max-states", "2",
                           "--threads", "1", "--out", "rows.csv", "projects", "broken.rcp"},
                          folder);
  EXPECT_EQ(batch.status, 1) << batch.err;
  EXPECT_TRUE(std::regex_search(batch.err, std::regex(R"((^|\n)srcpsp-batch: 3/3 rows  .*\n)")))
      << batch.err;
  EXPECT_TRUE(std::regex_search(
      batch.err, std::regex(R"(\nsrcpsp-batch: 3 rows written to rows\.csv in [0-9.]+ s: 2 ok, )"
                            R"(1 error, 2 overflows\n$)")))
      << batch.err;

  const testing::Finished quiet =
      testing::runCommand(SRCPSP_SEARCH_BINARY,
                          {"--quiet", "--budget-evals", "5", "--runs", "100", "projects"}, folder);
  EXPECT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_TRUE(std::regex_match(
      quiet.err, std::regex(R"(srcpsp-search: 2 rows written to standard output in [0-9.]+ s: )"
                            R"(2 ok, 0 errors, 0 overflows\n)")))
      << quiet.err;
}

// --dry-run lists the rows that would run and estimates their time; it
// writes nothing, and with --resume leaves out the rows already there.
TEST_F(ProgramConventions, DryRunListsTheRowsAndWritesNothing) {
  namespace fs = std::filesystem;
  const std::vector<std::string> grid = {"--runs", "100",   "--pairs",  "0.2,0.8", "--policies",
                                         "2",      "--out", "rows.csv", "projects"};
  std::vector<std::string> dry = grid;
  dry.insert(dry.end(), {"--dry-run", "--figures", "figures"});
  const testing::Finished listed = testing::runCommand(SRCPSP_BATCH_BINARY, dry, folder);
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.out.rfind("file,switching,pairs,policy\nprojects/", 0), 0u) << listed.out;
  EXPECT_EQ(std::count(listed.out.begin(), listed.out.end(), '\n'), 1 + 2 * 2 * 2);
  EXPECT_NE(listed.out.find("projects/J30_2.RCP,0.5,0.8,1\n"), std::string::npos);
  EXPECT_TRUE(std::regex_match(
      listed.err, std::regex(R"(srcpsp-batch: dry run: 8 rows would run; about [0-9.]+ (s|min|h) )"
                             R"(on [0-9]+ threads? \(.*\)\n)")))
      << listed.err;
  EXPECT_FALSE(fs::exists(folder + "/rows.csv"));
  EXPECT_FALSE(fs::exists(folder + "/figures"));

  std::vector<std::string> part = grid;
  part.back() = "projects/J30_1.RCP";
  ASSERT_EQ(testing::runCommand(SRCPSP_BATCH_BINARY, part, folder).status, 0);
  dry.push_back("--resume");
  const testing::Finished rest = testing::runCommand(SRCPSP_BATCH_BINARY, dry, folder);
  EXPECT_EQ(std::count(rest.out.begin(), rest.out.end(), '\n'), 1 + 4) << rest.out;
  EXPECT_NE(rest.err.find("4 rows would run (4 in rows.csv)"), std::string::npos) << rest.err;

  const testing::Finished search = testing::runCommand(
      SRCPSP_SEARCH_BINARY, {"--dry-run", "--trace", "trace.csv", "projects"}, folder);
  EXPECT_EQ(search.out, "file\nprojects/J30_1.RCP\nprojects/J30_2.RCP\n");
  EXPECT_FALSE(fs::exists(folder + "/trace.csv"));
}

// A folder's sub-folders are entered with --recursive only; the files left
// out, and the sub-folders not entered, are counted in the summary.
TEST_F(ProgramConventions, RecursiveFoldersAndSkippedFilesCounted) {
  namespace fs = std::filesystem;
  fs::create_directories(folder + "/projects/deeper/deepest");
  fs::copy_file(folder + "/projects/J30_1.RCP", folder + "/projects/deeper/deepest/J30_9.RCP");
  std::ofstream(folder + "/projects/notes.txt") << "not a project";
  std::ofstream(folder + "/projects/deeper/README") << "not a project";
  const std::vector<std::string> rows = {"--runs", "100", "--dry-run", "projects"};
  const testing::Finished flat = testing::runCommand(SRCPSP_BATCH_BINARY, rows, folder);
  EXPECT_EQ(flat.out,
            "file,switching,pairs,policy\nprojects/J30_1.RCP,0.5,0.5,0\n"
            "projects/J30_2.RCP,0.5,0.5,0\n");
  std::vector<std::string> deep = rows;
  deep.push_back("--recursive");
  const testing::Finished all = testing::runCommand(SRCPSP_BATCH_BINARY, deep, folder);
  EXPECT_NE(all.out.find("\nprojects/deeper/deepest/J30_9.RCP,0.5,0.5,0\n"), std::string::npos)
      << all.out;

  const testing::Finished counted = testing::runCommand(
      SRCPSP_BATCH_BINARY, {"--runs", "100", "--out", "rows.csv", "projects"}, folder);
  EXPECT_NE(counted.err.find("2 ok, 0 errors, 0 overflows; 1 file of the folders skipped (not "
                             ".rcp, .RCP or .sm); 1 sub-folder not entered (--recursive enters "
                             "them)\n"),
            std::string::npos)
      << counted.err;
}

// A byte-order mark at the start of a project file is named as such, by the
// programs that run rows and by the converter.
TEST_F(ProgramConventions, AByteOrderMarkIsNamed) {
  const testing::Finished run = testing::runCommand(
      SRCPSP_BATCH_BINARY, {"--runs", "100", testing::fixturePath("byte_order_mark.rcp")}, folder);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("byte_order_mark.rcp:1: starts with a byte-order mark (the bytes EF BB "
                         "BF)"),
            std::string::npos)
      << run.err;
}

}  // namespace
}  // namespace srcpsp
