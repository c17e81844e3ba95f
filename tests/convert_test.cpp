/*
 * Checks the way of a project from the .sm layout to the Patterson layout, one stage at a time.
 * readSmProject turns text into a Project or an error with a line, pattersonText writes the
 * Project out, and readProject reads that text back so that two projects can be compared field by
 * field. convertFolder runs the same path over a folder, and its counts, problems and summary are
 * checked against files placed in a temporary folder. Later tests cover the argument parser, the
 * built program run through the shell, and whole libraries of files against reference folders
 * where that data is present.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "project/project_reader.h"
#include "project/sm_reader.h"
#include "tests/test_support.h"
#include "tools/convert_arguments.h"
#include "tools/convert_folder.h"
#include "tools/rcp_writer.h"

namespace srcpsp {
namespace {

namespace fs = std::filesystem;

// tests/fixtures/sm/valid.sm in the Patterson layout.
const char* const validPatterson =
    "6 2\n"
    "4 3\n"
    "\n"
    "0 0 0 2 2 3\n"
    "3 2 1 2 4 5\n"
    "4 0 3 1 5\n"
    "2 4 0 1 6\n"
    "5 1 1 1 6\n"
    "0 0 0 0\n";

std::string smFixture(const std::string& name) { return testing::fixturePath("sm/" + name); }

// Splits at blanks, tabs and line ends, so two texts compare equal when they hold the same words
// in the same order, however the lines are laid out. Empty text gives no tokens.
std::vector<std::string> tokensOf(const std::string& text) {
  std::vector<std::string> tokens;
  std::size_t at = 0;
  while ((at = text.find_first_not_of(" \t\r\n", at)) != std::string::npos) {
    // A last token with no whitespace after it makes find_first_of return npos, the largest size;
    // the minimum turns that into the end of the text.
    const std::size_t end = std::min(text.find_first_of(" \t\r\n", at), text.size());
    tokens.push_back(text.substr(at, end - at));
    at = end;
  }
  return tokens;
}

// Every field of the project, for one comparison that prints what differs.
auto fieldsOf(const Project& p) {
  // The tuple holds references, not copies, so it may be used only while the project lives.
  return std::tie(p.activityCount, p.resourceCount, p.availability, p.duration, p.requirement,
                  p.successorCount, p.successorStart, p.successorList);
}

// EXPECT rather than ASSERT lets the caller go on after a difference; where tells which case it
// was.
void expectSameProject(const Project& converted, const Project& reference,
                       const std::string& where) {
  EXPECT_EQ(fieldsOf(converted), fieldsOf(reference)) << where;
}

// Jobs count from 1 in the file and from 0 in the project: successors 2 and 3 of job 1 are stored
// as 1 and 2. requirement goes activity by activity, so the requests 4 and 0 of job 4 stand at 3 *
// 2 = 6 and 7. successorStart has one entry more than there are activities: job 2 owns the places
// from 2 up to, not including, 4 of successorList, which hold 3 and 4, and the last job has the
// empty range from 7 to 7.
TEST(SmReader, ValidFileGivesTheProjectAndItsPattersonText) {
  const ProjectReading reading = readSmProject(testing::readFile(smFixture("valid.sm")));
  // The streamed part is evaluated only when the assertion fails, that is when error holds a
  // value, so the dereference is valid there.
  ASSERT_FALSE(reading.error.has_value()) << reading.error->line << ": " << reading.error->what;
  const Project& p = reading.project;
  EXPECT_EQ(p.activityCount, 6);
  EXPECT_EQ(p.resourceCount, 2);
  EXPECT_EQ(p.availability, (std::vector<double>{4, 3}));
  EXPECT_EQ(p.duration, (std::vector<double>{0, 3, 4, 2, 5, 0}));
  EXPECT_EQ(p.requirement, (std::vector<double>{0, 0, 2, 1, 0, 3, 4, 0, 1, 1, 0, 0}));
  EXPECT_EQ(p.successorCount, (std::vector<int>{2, 2, 1, 1, 1, 0}));
  EXPECT_EQ(p.successorStart, (std::vector<int>{0, 2, 4, 5, 6, 7, 7}));
  EXPECT_EQ(p.successorList, (std::vector<int>{1, 2, 3, 4, 4, 5, 5}));
  // An exact comparison, with line breaks and the blank line after the availabilities; the
  // reference tests further down compare by tokens instead.
  EXPECT_EQ(pattersonText(p), validPatterson);
}

TEST(SmReader, LineEndsAndRepeatedSuccessorsAreTakenAsThePattersonReaderTakesThem) {
  std::string text = testing::readFile(smFixture("valid.sm"));
  // The row must match the fixture to the blank. If it is not found, find gives npos and replace
  // throws, so a changed fixture cannot leave the test running on unaltered text.
  const std::string row = "   2        1          2           4   5\n";
  // The count goes up to 3 along with the second 4, so the row stays consistent and only the
  // repetition is under test.
  text.replace(text.find(row), row.size(), "   2        1          3           4   5   4\n");
  std::string crlf;
  for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  const ProjectReading reading = readSmProject(crlf);
  ASSERT_FALSE(reading.error.has_value()) << reading.error->line << ": " << reading.error->what;
  // The reference lists successors 4 and 5 once each, so the repeated 4 has to be dropped and the
  // count has to go back from 3 to 2.
  expectSameProject(reading.project, readProject(validPatterson).project,
                    "CR LF, successor 4 twice");
}

// One fixture per way a file breaks the layout or holds what does not convert.
TEST(SmReader, MalformedFilesAreRefusedWithTheirLine) {
  // line counts from 1, and what is the complete message, so a change of wording in the reader has
  // to be made here too.
  struct Case {
    const char* fixture;
    int line;
    const char* what;
  };
  const Case cases[] = {
      {"empty_file.sm", 1, "expected the section \"PRECEDENCE RELATIONS:\", but the file ends"},
      {"jobs_line_missing.sm", 16,
       "expected the header line \"jobs (incl. supersource/sink ): <number>\" before \"PRECEDENCE "
       "RELATIONS:\""},
      {"jobs_not_number.sm", 6,
       "expected the jobs count (a whole number from 2 to 1000000), found \"six\""},
      {"nonrenewable_resources.sm", 10,
       "refused: the project has 2 nonrenewable resources; only renewable resources convert"},
      {"doubly_constrained_resources.sm", 11,
       "refused: the project has 1 doubly constrained resource; only renewable resources convert"},
      {"multi_mode.sm", 20, "refused: job 2 has 3 modes; only single-mode projects convert"},
      {"job_number_out_of_order.sm", 21,
       "expected job number 3 of 6 (the jobs count), found \"4\""},
      {"successor_out_of_range.sm", 21,
       "expected successor 1 of job 3 (a whole number from 1 to 6), found \"7\""},
      {"successor_line_short.sm", 20,
       "expected successor 3 of job 2 (a whole number from 1 to 6), but the line ends"},
      {"successor_count_below_list.sm", 20,
       "expected the end of the successors of job 2 (its successor count is 1), found \"5\""},
      {"more_jobs_than_count.sm", 25,
       "expected a line of stars after the 6 job rows of \"PRECEDENCE RELATIONS:\" (the jobs "
       "count), found \"7\""},
      {"fewer_jobs_than_count.sm", 24,
       "expected job number 6 of 6 (the jobs count), found \"************************...\""},
      {"requests_section_missing.sm", 27,
       "expected the section \"REQUESTS/DURATIONS:\", found \"RESOURCEAVAILABILITIES:\""},
      {"duration_not_number.sm", 31,
       "expected the duration of job 3 (a whole number, at least 0), found \"4.5\""},
      {"request_line_short.sm", 32,
       "expected the request of job 4 for resource 2 (a whole number, at least 0), but the line "
       "ends"},
      {"file_ends_before_availabilities.sm", 36,
       "expected the section \"RESOURCEAVAILABILITIES:\", but the file ends"},
      {"availability_line_short.sm", 38,
       "expected the availability of resource 2 (a whole number, at least 0), but the line ends"},
      {"availability_negative.sm", 38,
       "expected the availability of resource 2 (a whole number, at least 0), found \"-3\""},
  };
  for (const Case& c : cases) {
    const ProjectReading reading = readSmProject(testing::readFile(smFixture(c.fixture)));
    // Stops the test when a fixture is accepted, since the next two checks read through the
    // optional.
    ASSERT_TRUE(reading.error.has_value()) << c.fixture;
    EXPECT_EQ(reading.error->line, c.line) << c.fixture;
    EXPECT_EQ(reading.error->what, c.what) << c.fixture;
  }
}

// The first text has fractions such as 0.1 and 1e-3 that binary doubles cannot hold exactly. The
// fields are compared with ==, so the writer has to print enough digits for the same double to
// come back. The second text has zero resources, hence no availabilities and rows that go straight
// from duration to successor count.
TEST(PattersonWriter, FractionsAndProjectsWithoutResourcesReadBackTheSame) {
  const char* const texts[] = {
      "4 1  2.5  0 0.25 2 3 2  1.5 1e-3 1 4  0.1 1 1 4  0 0 0",
      "3 0  0 2 2 3  4 1 3  0 0",
  };
  for (const char* text : texts) {
    const Project original = readProject(text).project;
    // The check goes from project to project, not from text to text, because a number may be
    // written in another form than it was read, such as 0.001 for 1e-3.
    const ProjectReading again = readProject(pattersonText(original));
    ASSERT_FALSE(again.error.has_value()) << text;
    expectSameProject(again.project, original, text);
  }
}

TEST(ConvertFolder, FileNamesGiveSetAndProjectNumber) {
  struct Case {
    const char* file;
    const char* set;
    int number;
  };
  const Case named[] = {
      {"j301_1.sm", "J30", 1},     {"j3048_10.sm", "J30", 480},   {"j302_3.sm", "J30", 13},
      {"j1201_1.sm", "J120", 1},   {"j12060_10.sm", "J120", 600}, {"j601_1.sm", "J60", 1},
      {"j9048_10.sm", "J90", 480},
  };
  for (const Case& c : named) {
    const std::optional<SmFileName> name = parseSmFileName(c.file);
    ASSERT_TRUE(name.has_value()) << c.file;
    EXPECT_EQ(name->set, c.set) << c.file;
    EXPECT_EQ(name->number, c.number) << c.file;
  }
  // Each name breaks one point: no parameter number, an instance above 10 or of 0, leading zeros,
  // a size that is no set, a capital J, a dash for the underscore, a wrong or doubled ending, no
  // instance, and a parameter number far out of range.
  const char* const unnamed[] = {"j30_1.sm",   "j301_11.sm",    "j301_0.sm", "j3001_1.sm",
                                 "j301_01.sm", "j451_1.sm",     "J301_1.sm", "j301-1.sm",
                                 "j301_1",     "j301_1.sm.bak", "j301_.sm",  "j30999999_1.sm"};
  for (const char* file : unnamed) EXPECT_FALSE(parseSmFileName(file).has_value()) << file;
}

// The target's name alone decides set and project number, so one valid fixture can stand for any
// project of any set.
void copyFixture(const std::string& fixture, const fs::path& target) {
  fs::copy_file(smFixture(fixture), target, fs::copy_options::overwrite_existing);
}

// True if part occurs anywhere in one of the lines, so a test can check the start of a message
// without fixing the rest.
bool contains(const std::vector<std::string>& lines, const std::string& part) {
  for (const std::string& line : lines)
    if (line.find(part) != std::string::npos) return true;
  return false;
}

TEST(ConvertFolder, ConvertsTheGoodFilesAndNamesEveryRefusedOne) {
  const testing::TempFolder temp;
  const fs::path root = temp.path(), sm = root / "sm", out = root / "out";
  fs::create_directory(sm);
  // P = 2 and I = 3 make project 13, which is why J120_13.RCP is read back below.
  copyFixture("valid.sm", sm / "j1202_3.sm");
  copyFixture("multi_mode.sm", sm / "j301_2.sm");
  copyFixture("valid.sm", sm / "j30_x.sm");
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before the conversion looks at the folder.
  std::ofstream(sm / "notes.txt") << "not a project";
  const Conversion conversion = convertFolder(sm.string(), out.string(), false);
  EXPECT_EQ(conversion.written, 1);
  EXPECT_EQ(conversion.refused, 2);
  EXPECT_TRUE(contains(conversion.problems,
                       (sm / "j301_2.sm").string() + ":20: refused: job 2 has 3 modes"));
  EXPECT_TRUE(contains(conversion.problems, (sm / "j30_x.sm").string() + ": not named"));
  EXPECT_EQ(conversion.folders, std::vector<std::string>{(out / "PROJECTS_J120").string()});
  EXPECT_EQ(testing::readFile((out / "PROJECTS_J120" / "J120_13.RCP").string()), validPatterson);
  // The only file named for J30 was refused, and a set without a converted file must not leave an
  // empty folder behind.
  EXPECT_FALSE(fs::exists(out / "PROJECTS_J30"));
  EXPECT_EQ(summaryLine(conversion), "wrote 1 file to " + (out / "PROJECTS_J120").string());
}

// A file that holds what would be written is kept and counted, a run that
// keeps every file succeeds; one that differs is refused unless forced.
TEST(ConvertFolder, FilesAlreadyThereAreKeptWhenTheSameAndOverwrittenOnlyWithForce) {
  // The four runs build on each other and must stay in this order, as each finds the files the one
  // before left in out.
  const testing::TempFolder temp;
  const fs::path root = temp.path(), sm = root / "sm", out = root / "out";
  const fs::path j30 = out / "PROJECTS_J30";
  fs::create_directories(j30);
  fs::create_directory(sm);
  copyFixture("valid.sm", sm / "j301_1.sm");
  copyFixture("valid.sm", sm / "j301_2.sm");
  std::ofstream(j30 / "J30_1.RCP") << "someone else's";
  const Conversion first = convertFolder(sm.string(), out.string(), false);
  // J30_1.RCP holds other text and is refused, while J30_2.RCP is new and gets written.
  EXPECT_EQ(std::tie(first.written, first.kept, first.refused), std::make_tuple(1, 0, 1));
  EXPECT_TRUE(contains(first.problems, "J30_1.RCP is there already and differs; --force"));
  EXPECT_EQ(testing::readFile((j30 / "J30_1.RCP").string()), "someone else's");
  const Conversion again = convertFolder(sm.string(), out.string(), false);
  EXPECT_EQ(std::tie(again.written, again.kept, again.refused), std::make_tuple(0, 1, 1));
  const Conversion forced = convertFolder(sm.string(), out.string(), true);
  // Force overwrites only what differs: J30_1.RCP is written, J30_2.RCP already holds the same
  // text and still counts as kept.
  EXPECT_EQ(std::tie(forced.written, forced.kept, forced.refused), std::make_tuple(1, 1, 0));
  EXPECT_EQ(testing::readFile((j30 / "J30_1.RCP").string()), validPatterson);
  const Conversion kept = convertFolder(sm.string(), out.string(), false);
  EXPECT_EQ(std::tie(kept.written, kept.kept, kept.refused), std::make_tuple(0, 2, 0));
  EXPECT_TRUE(kept.problems.empty());
  // folders names only those written into, so a run that keeps everything leaves it empty, and the
  // summary has to name the folder through the kept files.
  EXPECT_TRUE(kept.folders.empty());
  EXPECT_EQ(summaryLine(kept), "kept 2 files in " + j30.string() + " that held the same text");
  EXPECT_EQ(summaryLine(forced), "wrote 1 file to " + j30.string() + "; kept 1 file in " +
                                     j30.string() + " that held the same text");
}

// An output folder that cannot be made is named once, with why; its files
// are refused, and the summary names no folder.
TEST(ConvertFolder, AnUnwritableFolderIsNamedOnce) {
  const testing::TempFolder temp;
  const fs::path root = temp.path(), sm = root / "sm", out = root / "out";
  fs::create_directory(sm);
  // A plain file in the path makes creating a folder below it fail for every user, including root,
  // whom permission bits would not stop.
  std::ofstream(out) << "a file where the folder would go";
  for (const char* name : {"j301_1.sm", "j301_2.sm", "j302_1.sm", "j1201_1.sm"})
    copyFixture("valid.sm", sm / name);
  const Conversion conversion = convertFolder(sm.string(), out.string(), false);
  EXPECT_EQ(std::tie(conversion.written, conversion.refused), std::make_tuple(0, 4));
  // Four refused files but two problems: one for the J30 folder, shared by three files, and one
  // for J120.
  ASSERT_EQ(conversion.problems.size(), 2u) << conversion.problems[0];
  EXPECT_EQ(conversion.problems[0], "cannot write into " + (out / "PROJECTS_J30").string() +
                                        ": Not a directory; its files are refused");
  EXPECT_EQ(summaryLine(conversion), "wrote 0 files");
}

// A folder that cannot be read and one that holds no project each give exactly one problem, and
// neither counts as a written or refused file.
TEST(ConvertFolder, AFolderWithoutProjectsIsAProblem) {
  const testing::TempFolder temp;
  const fs::path root = temp.path();
  const Conversion missing =
      convertFolder((root / "missing").string(), (root / "out").string(), false);
  ASSERT_EQ(missing.problems.size(), 1u);
  EXPECT_NE(missing.problems[0].find("cannot read the folder"), std::string::npos);
  const Conversion empty = convertFolder(root.string(), (root / "out").string(), false);
  ASSERT_EQ(empty.problems.size(), 1u);
  EXPECT_NE(empty.problems[0].find("found no j30P_I.sm, j60P_I.sm"), std::string::npos);
  EXPECT_EQ(empty.written + empty.refused + missing.written + missing.refused, 0);
}

// Options may stand before, between or after the folders, and "--" ends them, so "--force" after
// it is a folder name and force stays false. With help or an error both folders stay empty, even
// where they were given.
TEST(ConvertArguments, FoldersOptionsAndMistakes) {
  struct Case {
    std::vector<std::string_view> arguments;
    bool help, force;
    const char* sm;
    const char* out;
    bool error;
  };
  const Case cases[] = {
      {{"in", "out"}, false, false, "in", "out", false},
      {{"--force", "in", "out"}, false, true, "in", "out", false},
      {{"in", "-f", "out"}, false, true, "in", "out", false},
      {{"--", "-in", "--force"}, false, false, "-in", "--force", false},
      {{"--help"}, true, false, "", "", false},
      {{"in", "-h", "out"}, true, false, "", "", false},
      {{"in"}, false, false, "", "", true},
      {{"in", "out", "more"}, false, false, "", "", true},
      {{"--bogus", "in", "out"}, false, false, "", "", true},
  };
  for (const Case& c : cases) {
    const ConvertArguments parsed = parseConvertArguments(c.arguments);
    const std::string where = c.arguments.empty() ? "" : std::string(c.arguments[0]);
    EXPECT_EQ(parsed.help, c.help) << where;
    EXPECT_EQ(parsed.force, c.force) << where;
    EXPECT_EQ(parsed.smFolder, c.sm) << where;
    EXPECT_EQ(parsed.outRoot, c.out) << where;
    // Only the presence of an error text is checked, not its wording.
    EXPECT_EQ(!parsed.error.empty(), c.error) << where;
  }
}

#ifdef SRCPSP_CONVERT_BINARY
// Within single quotes the shell takes blanks, $ and other special characters literally. The path
// itself must hold no single quote.
std::string shellWord(const fs::path& path) {
  std::string word(1, '\'');
  word += path.string();
  word += '\'';
  return word;
}

// Runs the converter with the arguments; returns its exit status and
// everything it printed on either stream.
int runConvert(const std::string& arguments, const fs::path& folder, std::string& printed) {
  const fs::path log = folder / "printed.txt";
  // The arguments go in unquoted so that one string can carry options and several folders; callers
  // quote each folder with shellWord. The output is sent to the log before 2>&1, as the other
  // order would leave the error stream on the old output.
  const std::string command =
      shellWord(SRCPSP_CONVERT_BINARY) + " " + arguments + " > " + shellWord(log) + " 2>&1";
  const int status = std::system(command.c_str());
  printed = testing::readFile(log.string());
  // system returns a wait status, not the exit status, so it has to be unpacked; -1 stands for a
  // program that did not exit normally, such as one ended by a signal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Exit status 0 means nothing was refused, 1 that some file was, and 2 that the arguments were
// wrong. The log lies in root, outside the folder being converted.
TEST(ConvertProgram, PrintsUsageSummaryAndRefusalsWithItsExitStatus) {
  const testing::TempFolder temp;
  const fs::path root = temp.path(), sm = root / "sm", out = root / "out";
  fs::create_directory(sm);
  copyFixture("valid.sm", sm / "j301_1.sm");
  copyFixture("duration_not_number.sm", sm / "j301_2.sm");
  std::string printed;
  EXPECT_EQ(runConvert("--help", root, printed), 0);
  EXPECT_NE(printed.find("usage: srcpsp-convert [--force] SM_FOLDER OUT_ROOT"), std::string::npos);
  EXPECT_EQ(runConvert(shellWord(sm), root, printed), 2);
  EXPECT_NE(printed.find("expected two folders"), std::string::npos);
  EXPECT_EQ(runConvert(shellWord(sm) + " " + shellWord(out), root, printed), 1);
  EXPECT_NE(printed.find((sm / "j301_2.sm").string() + ":31: expected the duration of job 3"),
            std::string::npos);
  EXPECT_NE(printed.find("wrote 1 file to " + (out / "PROJECTS_J30").string() + "\n"),
            std::string::npos);
  EXPECT_NE(printed.find("refused 1 file\n"), std::string::npos);
  // With the bad file gone the remaining runs can end with 0. J30_1.RCP is there from the run
  // before, so they keep it.
  fs::remove(sm / "j301_2.sm");
  EXPECT_EQ(runConvert("--force " + shellWord(sm) + " " + shellWord(out), root, printed), 0)
      << printed;
  EXPECT_EQ(runConvert(shellWord(sm) + " " + shellWord(out), root, printed), 0) << printed;
  // The whole output is compared, so the program may print nothing else on either stream.
  EXPECT_EQ(printed,
            "kept 1 file in " + (out / "PROJECTS_J30").string() + " that held the same text\n");
}
#endif

// Converts one library set into a fresh folder, where nothing can be kept, so written has to reach
// count. An ASSERT here leaves only this function, and the next set is still compared.
void expectSameAsReference(const std::string& set, int count) {
  const std::string data = testing::datasetsDir();
  const testing::TempFolder temp;
  const fs::path out = temp.path();
  // substr(1) drops the capital letter: "J30" reads from psplib-sm/j30.
  const Conversion conversion =
      convertFolder(data + "/psplib-sm/j" + set.substr(1), out.string(), false);
  EXPECT_EQ(conversion.written, count) << set;
  EXPECT_TRUE(conversion.problems.empty())
      << (conversion.problems.empty() ? "" : conversion.problems.front());
  for (int k = 1; k <= count; ++k) {
    const std::string name = set + "_" + std::to_string(k) + ".RCP";
    const std::string converted = testing::readFile((out / ("PROJECTS_" + set) / name).string());
    const std::string reference = testing::readFile(data + "/PROJECTS_" + set + "/" + name);
    // Tokens are compared first, as the reference may break its lines differently; the projects
    // read from both texts are compared after that.
    ASSERT_EQ(tokensOf(converted), tokensOf(reference)) << name;
    const ProjectReading convertedReading = readProject(converted),
                         referenceReading = readProject(reference);
    ASSERT_FALSE(convertedReading.error.has_value()) << name;
    expectSameProject(convertedReading.project, referenceReading.project, name);
  }
}

TEST(ConvertFolder, LibraryFilesConvertToTheReferenceFolders) {
  SRCPSP_SKIP_WITHOUT_DATASETS();
  SRCPSP_SKIP_WITHOUT_DATA(
      !fs::is_directory(testing::datasetsDir() + "/psplib-sm"),
      "../shared/datasets/psplib-sm is missing: the library's .sm files are not available");
  // The counts are ten instances for each parameter number: 48 * 10 = 480 and, for J120, 60 * 10 =
  // 600.
  expectSameAsReference("J30", 480);
  expectSameAsReference("J60", 480);
  expectSameAsReference("J90", 480);
  expectSameAsReference("J120", 600);
}

}  // namespace
}  // namespace srcpsp
