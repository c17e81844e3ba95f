/*
 * Runs the built command-line programs as child processes in the fixture's folder and judges them
 * from outside, by exit status, output text and the files they leave. A typical test gives one
 * command line, parses the result text into rows and compares them with the rows of a second run
 * that must give the same figures by another route. Files written by one command feed the next, so
 * the order of the commands inside a test matters. Rows may finish in a different order from run
 * to run, so they are sorted, and columns that measure time are left out, before two runs are
 * compared.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "experiment/record_format.h"
#include "experiment/result_file.h"
#include "tests/program_fixture.h"
#include "tests/test_support.h"

// srcpsp-batch run whole: its messages and exit statuses on bad input, its
// digits against the dialogue's, shards and merge, resume after a kill and
// after Ctrl-C.

// ctest label threads: BatchProgram

namespace srcpsp {
namespace {

namespace fs = std::filesystem;

// Adds to the fixture's folder two inputs that exist but hold no project: an empty folder and a
// named pipe.
class BatchProgram : public testing::ProgramFolder {
 protected:
  void SetUp() override {
    // Set before the base SetUp runs, so that it already holds there. The tests below pass --quiet
    // themselves where they want it.
    quiet = false;
    ProgramFolder::SetUp();
    // The folder serves twice: as an input without project files, and as an --out target that is
    // not a file. The pipe never gets a writer, so a plain blocking open of it for reading would
    // wait forever instead of giving an error row.
    fs::create_directories(folder + "/empty");
    ::mkfifo((folder + "/fifo.rcp").c_str(), 0600);
  }
};

// Counts line ends, not lines: "a\nb" gives 1. A last line still being written is therefore not
// counted, which the wait in StoppedRunsResumeToTheWholeRun relies on.
long long lineCount(const std::string& text) { return std::count(text.begin(), text.end(), '\n'); }

// The rows of a result text, sorted, each with its *_seconds values (and
// without withBytes its *_bytes values) left out.
std::vector<std::string> comparableRows(const std::string& text, bool withBytes = true) {
  // Columns are found by name from the text's own header, so the same code serves whatever
  // evaluators a run was given.
  const testing::ResultRows read = testing::resultRows(text);
  std::vector<std::string> rows;
  for (const RecordValues& values : read.rows) {
    std::string row;
    for (std::size_t c = 0; c < values.size(); ++c)
      if (read.columns[c].find("_seconds") == std::string::npos &&
          (withBytes || !read.columns[c].ends_with("_bytes")))
        row += values[c].value_or("<none>") + "|";
    rows.push_back(row);
  }
  // Sorting makes the comparison independent of the order in which threads or shards wrote the
  // rows. Duplicates stay, so a row written twice still makes two results differ.
  std::sort(rows.begin(), rows.end());
  return rows;
}

// Bad options and values: one line naming them, exit 2, nothing written.
TEST_F(BatchProgram, UsageErrors) {
  // Each entry pairs a command line with a piece of the message it must bring. The pieces quote
  // the offending value where they can, so that a refusal for some other reason does not pass for
  // the right one.
  testing::expectUsageErrors(
      SRCPSP_BATCH_BINARY, folder,
      {
          {{"--bogus", "projects"}, "unknown option \"--bogus\""},
          {{"--switching", "0.1,x", "projects"},
           "--switching: expected a number from 0 to 1, found \"x\""},
          {{"--switching", "1.5", "projects"}, "found \"1.5\""},
          {{"--switching=", "projects"}, "--switching: expected a comma list"},
          {{"--pairs", "0.5:0.1:0.1", "projects"}, "--pairs: the range \"0.5:0.1:0.1\" ends below"},
          {{"--shard", "3/2", "projects"}, "--shard: expected K/N with 0 <= K < N, found \"3/2\""},
          {{"--shard", "0/0", "projects"}, "found \"0/0\""},
          {{"--shard", "1", "projects"}, "found \"1\""},
          {{"--policies", "-1", "projects"}, "--policies: expected a whole number from 1"},
          {{"--policies", "0", "projects"}, "found \"0\""},
          {{"--runs", "0", "projects"}, "--runs: expected a whole number from 1"},
          {{"--runs=1e6", "projects"}, "found \"1e6\""},
          {{"--max-states", "x", "projects"}, "--max-states"},
          {{"--threads", "0", "projects"}, "--threads"},
          {{"--seed", "-1", "projects"}, "--seed"},
          {{"--seed", "18446744073709551616", "projects"}, "--seed"},
          {{"--memory", "12Q", "projects"}, "--memory: expected a size"},
          {{"--memory", "0", "projects"}, "--memory"},
          {{"--format", "xml", "projects"}, "--format: expected csv or jsonl, found \"xml\""},
          {{"--figures=", "projects"}, "--figures: expected a folder, found nothing"},
          {{"--spill", "nowhere", "projects"}, "--spill: nowhere: No such file or directory"},
          {{"--spill", "broken.rcp", "projects"}, "--spill: broken.rcp: not a folder"},
          {{"--evaluate", "exact,exact", "projects"}, "exact is named twice"},
          {{"--evaluate", "merged,merged", "projects"}, "named twice"},
          {{"--evaluate", "", "projects"}, "found nothing"},
          {{"projects", "--runs"}, "--runs needs a value"},
          {{"--quiet=yes", "projects"}, "--quiet takes no value"},
          {{"--resume", "projects"}, "--resume needs --out"},
          {{"--runs", "10"}, "expected project files or folders"},
          {{"--merge", "m.csv", "--runs", "5", "a.csv"}, "--merge takes no --runs"},
          {{"--merge", "m.csv"}, "--merge needs the files"},
          {{"--memory", "1M", "--runs", "1000000", "projects"},
           "--runs 1000000 needs 8000000 bytes"},
          {{"--durations", "weibull", "projects"},
           "--durations: unknown duration law 'weibull': expected u1, u2, exp, b1, b2"},
          {{"--durations", "erlang:0", "projects"}, "'erlang:0': K must be a whole number"},
          {{"--durations", "uniform:0.6", "broken.rcp", "projects"},
           "projects/J30_1.RCP: activity 1 (duration 3): the duration law uniform:0.6 cannot "
           "hold"},
      });
  write("no_policy.txt", "\n \n");
  write("bad_line.txt", "0 1 2 3 4 5 6 7\n\nrb: 0 1 x\n");
  // The list names 8 activities, as many as J30_1 has, so against that project a case fails for
  // what is added to the list. Against the whole folder the same list fails on J30_2, which has
  // 12.
  const std::string list = "0 1 2 3 4 5 6 7", one = "projects/J30_1.RCP";
  // A second call, because these command lines read the two files written just above.
  testing::expectUsageErrors(
      SRCPSP_BATCH_BINARY, folder,
      {
          {{"--evaluate-policy", "0 1 2 x", one}, "--evaluate-policy: expected an activity number"},
          {{"--evaluate-policy", "zz: 0 1", one}, "--evaluate-policy"},
          {{"--evaluate-policy", "@bad_line.txt", one},
           "bad_line.txt line 3: expected an activity"},
          {{"--evaluate-policy", "@no_policy.txt", one}, "no_policy.txt: holds no policy"},
          {{"--evaluate-policy", "@missing.txt", one}, "missing.txt: cannot be read"},
          {{"--evaluate-policy", list, "--evaluate-policy", list, one}, "named twice"},
          {{"--evaluate-policy", list, "--policies", "2", one}, "--class draw others"},
          {{"--evaluate-policy", list, "--switching", "0.1", one}, "--class draw others"},
          {{"--evaluate-policy", list, "--class", "rb", one}, "--class draw others"},
          {{"--class", "xy", one}, "--class: expected ss, rb, ab or pp, found \"xy\""},
          {{"--evaluate-policy", list, "projects"},
           "the policy: the priority list has 8 activities, the project 12 "
           "(projects/J30_2.RCP)"},
          {{"--evaluate-policy", "@bad_line.txt", "projects/J30_2.RCP"}, "bad_line.txt line 3"},
          {{"--evaluate-policy", list + " | (2 - 1)", one}, "the pair (2 - 1)"},
          {{"--evaluate-policy", "rb: " + list + " | (1 - 3)", one}, "--evaluate-policy: "},
          {{"--evaluate-policy", "ab: 0 7 1 2 3 4 5 6", one}, "--evaluate-policy: "},
      });
  // Help is an answer and not an error: it goes to standard output and the status is 0, where the
  // cases above end with 2.
  const testing::Finished help = batch({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage: srcpsp-batch"), std::string::npos);
}

// A policy given evaluates as it did where it was found: the batch's own
// drawn policies (with pairs) and the search's policies of the other classes
// give back their text, fingerprint and exact figures, one row per policy of
// a file of them, in the file's order; each is simulated on the file's runs,
// whatever its place.
TEST_F(BatchProgram, GivenPoliciesEvaluateAsWhereTheyWereFound) {
  const std::string two = "projects/J30_2.RCP";
  // One project with one switching and one pairs value gives three rows, one for each drawn
  // policy; they become the first three expected rows.
  const testing::Finished drawn = batch({"--evaluate", "exact", "--policies", "3", two});
  ASSERT_EQ(drawn.status, 0) << drawn.err;
  std::vector<testing::NamedRow> expected = testing::namedRows(drawn.out);
  for (const char* policyClass : {"rb", "ab", "pp"}) {
    // The search's first row is taken for each class, so expected ends up with six rows: places 0
    // to 2 drawn, 3 for rb, 4 for ab and 5 for pp.
    const testing::Finished found = search({"--class", policyClass, "--fitness", "exact",
                                            "--budget-evals", "40", "--final", "exact", two});
    ASSERT_EQ(found.status, 0) << found.err;
    expected.push_back(testing::namedRows(found.out).at(0));
  }
  // Compares the policy numbers as numbers. The count comes first because at() throws on a row
  // that has no such column.
  const auto byPolicy = [](const testing::NamedRow& x, const testing::NamedRow& y) {
    return x.count("policy") && std::stoi(x.at("policy")) < std::stoi(y.at("policy"));
  };
  // Just the three drawn rows are sorted. The search rows behind them keep their places, and the
  // file written below takes its order from this vector.
  std::sort(expected.begin(), expected.begin() + 3, byPolicy);
  std::string texts;
  // A blank line follows each policy. It must not take up a number, since row k of the answer is
  // checked below to carry policy number k.
  for (const testing::NamedRow& row : expected) texts += row.at("policy_text") + "\n\n";
  write("policies.txt", texts);
  const testing::Finished given = batch(
      {"--evaluate", "exact,sim", "--runs", "2000", "--evaluate-policy", "@policies.txt", two});
  ASSERT_EQ(given.status, 0) << given.err;
  std::vector<testing::NamedRow> rows = testing::namedRows(given.out);
  // Has to stop the test on a mismatch, because the loop below uses the index of rows for expected
  // as well.
  ASSERT_EQ(rows.size(), expected.size());
  std::sort(rows.begin(), rows.end(), byPolicy);
  for (std::size_t k = 0; k < rows.size(); ++k) {
    SCOPED_TRACE(expected[k].at("policy_text"));
    EXPECT_EQ(rows[k].at("policy"), std::to_string(k));
    for (const char* column :
         {"policy_text", "fingerprint", "ss_pairs", "exact_makespan", "exact_sd", "exact_states"})
      EXPECT_EQ(rows[k].at(column), expected[k].at(column)) << column;
    EXPECT_EQ(rows[k].at("sim_status"), "ok");
  }
  // Guards the comparison above: if the first drawn policy had no pairs, equal ss_pairs would not
  // show that pairs survive being written out and read back.
  EXPECT_NE(expected[0].at("ss_pairs"), "0");
  // Alone, the policy is judged on the same runs as fourth of the file's.
  const testing::Finished single = batch({"--evaluate", "exact,sim", "--runs", "2000",
                                          "--evaluate-policy", expected[3].at("policy_text"), two});
  ASSERT_EQ(single.status, 0) << single.err;
  // Place 3 is the rb policy. Here its text is the option's value itself and no file is involved,
  // and it stands first in its run instead of fourth; an equal sim_mean shows that neither changes
  // the simulated runs.
  const testing::NamedRow alone = testing::namedRows(single.out).at(0);
  EXPECT_EQ(alone.at("exact_makespan"), expected[3].at("exact_makespan"));
  EXPECT_EQ(alone.at("sim_mean"), rows[3].at("sim_mean"));
}

// --class evaluates the drawn policies in another class: rows that name it
// and read back as given policies with the same figures; ss is the drawn
// policies as they are.
TEST_F(BatchProgram, DrawnPoliciesInAnotherClass) {
  const std::string two = "projects/J30_2.RCP";
  // std::stoi makes the order numeric: as texts, "10" would come before "9".
  const auto byPolicy = [](const testing::NamedRow& x, const testing::NamedRow& y) {
    return std::stoi(x.at("policy")) < std::stoi(y.at("policy"));
  };
  // The same draw without --class is the yardstick for the ss round of the loop.
  const testing::Finished plain = batch({"--evaluate", "exact", "--policies", "3", two});
  for (const char* policyClass : {"ss", "rb", "ab", "pp"}) {
    SCOPED_TRACE(policyClass);
    const testing::Finished drawn =
        batch({"--evaluate", "exact", "--policies", "3", "--class", policyClass, two});
    ASSERT_EQ(drawn.status, 0) << drawn.err;
    std::vector<testing::NamedRow> rows = testing::namedRows(drawn.out);
    // Sorted before the texts are written, so that line k of drawn.txt is policy k and the rows
    // read back can be compared place by place.
    std::sort(rows.begin(), rows.end(), byPolicy);
    std::string texts;
    for (const testing::NamedRow& row : rows) texts += row.at("policy_text") + "\n";
    write("drawn.txt", texts);
    const testing::Finished given =
        batch({"--evaluate", "exact", "--evaluate-policy", "@drawn.txt", two});
    ASSERT_EQ(given.status, 0) << given.err;
    std::vector<testing::NamedRow> again = testing::namedRows(given.out);
    std::sort(again.begin(), again.end(), byPolicy);
    ASSERT_EQ(again.size(), rows.size());
    for (std::size_t k = 0; k < rows.size(); ++k)
      for (const char* column : {"policy_text", "fingerprint", "exact_makespan", "exact_sd"})
        EXPECT_EQ(again[k].at(column), rows[k].at(column)) << column;
    // Naming ss must change nothing, so the complete rows are compared, apart from their times.
    // For the other classes the figures may differ from the plain run, and what is checked instead
    // is that the row names its class and counts no pairs.
    if (std::string(policyClass) == "ss") {
      EXPECT_EQ(testing::timelessRows(drawn.out), testing::timelessRows(plain.out));
    } else {
      // rfind with position 0 can match at the very start and nowhere else, so this asks whether
      // the text begins with "rb: ", "ab: " or "pp: ".
      EXPECT_EQ(rows[0].at("policy_text").rfind(std::string(policyClass) + ": ", 0), 0u);
      EXPECT_EQ(rows[0].at("ss_pairs"), "0");
    }
  }
}

// Files that cannot be read are error rows; the run goes on and ends with 1.
TEST_F(BatchProgram, InputErrorsAreRows) {
  const testing::Finished run =
      batch({"--runs", "100", "--quiet", "missing.rcp", "broken.rcp", "empty", "fifo.rcp",
             "projects/J30_1.RCP", "projects/J30_1.RCP"});  // named twice, counted once
  // One good project among the bad inputs does not turn the status to 0, and the bad ones do not
  // keep the good one from its row.
  EXPECT_EQ(run.status, 1);
  const std::vector<std::string> rows = comparableRows(run.out);
  // Four bad inputs and J30_1 once give 5 rows, although the command line names six.
  ASSERT_EQ(rows.size(), 5u) << run.out;
  const char* const messages[] = {
      "broken.rcp:5: expected successor 1 of activity 1 (a whole number from 1 to 4), found \"5\"",
      "empty: no project files (.rcp, .RCP or .sm) in the folder",
      "fifo.rcp: cannot be opened as a file", "missing.rcp: no such file or folder"};
  // In the CSV text a quote inside a field is written doubled, so there the message is looked for
  // up to its first quote. A message without quotes gives npos and is compared whole. The error
  // output has the message as it is, so there the full text must appear.
  for (const std::string message : messages) {
    EXPECT_NE(run.out.find(message.substr(0, message.find('"'))), std::string::npos) << message;
    EXPECT_NE(run.err.find(message), std::string::npos) << message;
  }
  // The good row begins with the file, its 8 activities, and then, after the 2, switching 0.5,
  // pairs 0.5 and policy 0. No option gave those values, so this also pins the defaults.
  EXPECT_NE(run.out.find("projects/J30_1.RCP,8,2,0.5,0.5,0,"), std::string::npos);
  // Four messages and the summary make 5 lines; --quiet silences none of them.
  EXPECT_EQ(lineCount(run.err), 5) << run.err;  // and the summary
}

// Each evaluator's own status: a chain that stalls or overflows, a store that
// does not fit the memory (refused, not swapped), a compact merged chain
// whose states cannot order what is in progress, a simulation that stalls;
// the rows stay ok.
TEST_F(BatchProgram, EvaluatorStatuses) {
  // The two projects are copied into the folder so that the command lines can name them without a
  // path.
  fs::copy_file(testing::fixturePath("requirement_above_availability.rcp"), path("stalls.rcp"));
  fs::copy_file(testing::fixturePath("many_in_progress.rcp"), path("many.rcp"));
  // The texts are slices of a CSV row. Commas in a row are fields without a value, so a slice pins
  // both the status and which figures beside it must stay empty.
  const struct {
    std::vector<std::string> arguments;
    const char* merged;  // merged_status, sim_status, status
  } cases[] = {
      {{"stalls.rcp"}, ",0,0,1,1,stall,"},
      {{"--max-states", "3", "projects/J30_1.RCP"}, ",,,2,2,overflow,"},
      {{"--memory", "20M", "projects/J30_1.RCP"}, ",,,,,too-large,,"},
      {{"--max-states", "200000", "many.rcp"}, ",,,0,1,too-large,0.0"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments = c.arguments;
    // The options are added after the project's name, so the cases also show that the two may come
    // in either order.
    arguments.insert(arguments.end(), {"--quiet", "--runs", "100"});
    const testing::Finished run = batch(arguments);
    SCOPED_TRACE(c.merged);
    // An evaluator that gives up is reported inside its row and leaves the run's status at 0,
    // unlike an unreadable input, which makes it 1.
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find(c.merged), std::string::npos) << run.out;
  }
  // The loop's first case looked at the merged chain; this is the simulation of the same project.
  // After its 100 runs come empty figures and then its own stall.
  EXPECT_NE(batch({"--quiet", "--runs", "100", "stalls.rcp"}).out.find(",100,,,,,,,,,,stall,"),
            std::string::npos);
  // The row's text must give the size that would have been needed, not just the status, so that a
  // user knows what to raise --memory to.
  const testing::Finished big = batch({"--quiet", "--runs", "100", "--memory", "20M", "projects"});
  EXPECT_NE(big.out.find("needs 31 MB beside the simulation, more than --memory allows"),
            std::string::npos);
  EXPECT_NE(batch({"--quiet", "--runs", "100", "--max-states", "200000", "many.rcp"})
                .out.find("merged: More than 20 activities are in progress at once"),
            std::string::npos);
  // The compact chain (above 100,000 states a level) bounded by the memory.
  const testing::Finished compact = batch({"--quiet", "--evaluate", "merged", "--max-states",
                                           "200000", "--memory", "48K", "projects/J30_1.RCP"});
  // 48K is enough for the chain to begin, so running out on the way is an overflow. The message
  // names both limits because either one can be what stopped it.
  EXPECT_NE(compact.out.find(",overflow,"), std::string::npos) << compact.out;
  EXPECT_NE(compact.out.find("exceeds the states or the memory allowed."), std::string::npos)
      << compact.out;
  // Below what its empty levels take: too-large, without the dialogue
  // store's size, which is not what it needs.
  const testing::Finished empty = batch({"--quiet", "--evaluate", "merged", "--max-states",
                                         "200000", "--memory", "20K", "projects/J30_1.RCP"});
  // The command differs from the one before in its memory alone, 20K in place of 48K, and that
  // moves the status from overflow to too-large.
  EXPECT_NE(empty.out.find(",too-large,"), std::string::npos) << empty.out;
  EXPECT_NE(empty.out.find("merged: The merged chain does not fit the memory its row may take."),
            std::string::npos)
      << empty.out;
}

// --spill: the rows' figures as in memory, nothing left in the folder; a
// spill that cannot be written (here every file limited to 0 bytes) is the
// chains' status spill-failed with the reason, and the run ends with 1.
TEST_F(BatchProgram, SpilledLevels) {
  fs::create_directories(path("spill"));
  // 200,000 states is above the 100,000 from which the merged chain takes its compact form, so the
  // levels compared and spilled here are those of that form.
  const std::vector<std::string> common = {"--quiet",      "--evaluate", "merged,exact,pert",
                                           "--max-states", "200000",     "projects"};
  std::vector<std::string> spilled = common;
  spilled.insert(spilled.end(), {"--spill", "spill"});
  const testing::Finished inMemory = batch(common), onDisk = batch(spilled);
  EXPECT_EQ(onDisk.status, 0) << onDisk.err;
  // The byte columns are left out because levels kept on disk take other amounts of memory than
  // levels held in it. The remaining figures must agree as texts, digit for digit.
  EXPECT_EQ(comparableRows(onDisk.out, false), comparableRows(inMemory.out, false));
  EXPECT_TRUE(fs::is_empty(path("spill")));
#if defined(__SANITIZE_THREAD__)
  // ThreadSanitizer's runtime lets SIGXFSZ end the process although the
  // program ignores it.
  GTEST_SKIP() << "a file size limit under ThreadSanitizer";
#endif
  // The limit is the batch's alone: its output goes through a pipe, and so
  // does its exit status.
  std::string limited = "(ulimit -f 0; '" SRCPSP_BATCH_BINARY "'";
  // The arguments go into the shell's text unquoted, which works because none of them has a space
  // or a character the shell treats specially.
  for (const std::string& a : spilled) limited += " " + a;
  // The parentheses keep the limit to the subshell, and cat stands outside it. The status of a
  // pipeline is that of its last command, so the batch's own status is echoed as text and looked
  // for below. Messages join the rows through 2>&1, because a single pipe carries both.
  limited += " 2>&1; echo \"exit $?\") | cat";
  const testing::Finished full = testing::runCommand("/bin/sh", {"-c", limited}, folder);
  for (const char* chain : {"merged", "exact", "pert"})
    EXPECT_NE(full.out.find(std::string(chain) + ": The level's spill file spill/srcpsp-level-"),
              std::string::npos)
        << full.out;
  EXPECT_NE(full.out.find(",spill-failed,"), std::string::npos);
  EXPECT_NE(full.out.find(",error,merged: "), std::string::npos);
  EXPECT_NE(full.out.find("cannot be written: File too large."), std::string::npos);
  // Each of the two projects has three failed chains, yet the summary counts 2: it counts rows,
  // not chains.
  EXPECT_NE(full.out.find("2 errors"), std::string::npos);
  EXPECT_NE(full.out.find("exit 1\n"), std::string::npos);
  // A spill that failed must clean up after itself too, not just one that went through.
  EXPECT_TRUE(fs::is_empty(path("spill")));
}

// --figures leaves the rows as they are. Without srcpsp-plot beside the
// batch (here a copy of the batch alone in a folder) one line says so, the
// rows and the figure data are written, and the run ends with 1. A figure
// folder that is a file stops the run before any row.
TEST_F(BatchProgram, FiguresWithoutThePlotProgram) {
  fs::create_directories(path("alone"));
  // The plot program is looked for beside the running binary, so a copy in a folder of its own
  // cannot find it. copy_file takes the permissions along, which leaves the copy executable.
  fs::copy_file(SRCPSP_BATCH_BINARY, path("alone/srcpsp-batch"));
  const std::vector<std::string> rows = {"--quiet",    "--runs", "500",
                                         "--policies", "2",      "projects/J30_1.RCP"};
  const testing::Finished plain = batch(rows);
  std::vector<std::string> arguments = rows;
  // None of the folders in figures/of/rows exists yet, so the run has to make the whole path.
  arguments.insert(arguments.end(), {"--figures", "figures/of/rows", "--out", "rows.csv"});
  // Started by its path, because batch() would not run the copy.
  const testing::Finished run = testing::runCommand(path("alone/srcpsp-batch"), arguments, folder);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(lineCount(run.err), 2) << run.err;  // the summary, then the figures' line
  EXPECT_NE(run.err.find("cannot run " + path("alone/srcpsp-plot") +
                         " (No such file or directory; it needs /usr/bin/python3 with "
                         "matplotlib); the rows are written and figures/of/rows holds"),
            std::string::npos)
      << run.err;
  // The two runs share their settings; one wrote to standard output and the other to a file while
  // also making figure data.
  EXPECT_EQ(comparableRows(testing::readFile(path("rows.csv"))), comparableRows(plain.out));
  // Two policies at the default switching and pairs give one figure file each, r0 and r1, and one
  // projects.csv for the run.
  for (const char* name : {"J30_1_s0.5_p0.5_r0.json", "J30_1_s0.5_p0.5_r1.json", "projects.csv"})
    EXPECT_TRUE(fs::is_regular_file(path("figures/of/rows/") + name)) << name;
  // 1.375 is 11 / 8, the count before it divided by the 8 activities.
  EXPECT_NE(testing::readFile(path("figures/of/rows/projects.csv"))
                .find("projects/J30_1.RCP,8,2,11,1.375,"),
            std::string::npos);

  write("taken", "a file");
  arguments = rows;
  arguments.insert(arguments.end(), {"--figures", "taken", "--out", "none.csv"});
  const testing::Finished taken = batch(arguments);
  EXPECT_EQ(taken.status, 1);
  // Compared whole: no summary may follow, since the run stops before it has done anything to sum
  // up.
  EXPECT_EQ(taken.err, "srcpsp-batch: taken: is a file, not a folder (--figures needs a folder)\n");
  // The figure folder is checked before the output file is made, so a refused run leaves no empty
  // result behind.
  EXPECT_FALSE(fs::exists(path("none.csv")));
}

// A result file is never overwritten nor torn by a run that cannot go on.
TEST_F(BatchProgram, OutputProblemsLeaveFilesAlone) {
  const std::string rows = "file,activities\nx,1\n";
  write("other.csv", rows);
  const testing::Finished ok = batch({"--runs", "10", "--out", "good.csv", "projects"});
  ASSERT_EQ(ok.status, 0) << ok.err;
  std::string good = testing::readFile(path("good.csv"));
  // The inner find gives the first line end and the outer one the second, so this is where the
  // third line starts: a result file has two lines ahead of its rows.
  const std::size_t firstRow = good.find('\n', good.find('\n') + 1) + 1;  // past the header
  write("damaged.csv", good.substr(0, firstRow) + "x,\"1\n" + good.substr(firstRow));
  const std::string damaged = testing::readFile(path("damaged.csv"));
  // Each case gives its own --out; the runs and the project folder are added in the loop, the same
  // as good.csv was made with, so a refusal comes from what the case itself changes.
  const struct {
    std::vector<std::string> arguments;
    const char* file;
    std::string kept;  // the file's text before and after
    const char* named;
  } cases[] = {
      {{"--out", "good.csv"}, "good.csv", good, "good.csv: the file exists; --resume continues it"},
      {{"--out", "good.csv", "--format", "jsonl", "--resume"},
       "good.csv",
       good,
       "good.csv: holds rows of another header"},
      {{"--out", "good.csv", "--evaluate", "sim", "--resume"},
       "good.csv",
       good,
       "other settings (evaluate: merged,sim in the file, sim here)"},
      {{"--out", "other.csv", "--resume"}, "other.csv", rows, "other.csv:1: not the header"},
      {{"--out", "damaged.csv", "--resume"},
       "damaged.csv",
       damaged,
       "damaged.csv:3: a damaged row"},
      {{"--out", "nofolder/x.csv"}, "nofolder/x.csv", "", "nofolder/x.csv: cannot be written"},
      {{"--out", "empty"}, "empty/x", "", "empty: is a folder"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.end(), {"--runs", "10", "projects"});
    const testing::Finished run = batch(arguments);
    SCOPED_TRACE(c.named);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
    EXPECT_EQ(lineCount(run.err), 1) << run.err;
    // Files that were there must be unchanged to the byte. For the last two cases the expected
    // text is empty, as no file may have come into being at that path.
    EXPECT_EQ(testing::readFile(path(c.file)), c.kept);
  }
  // --force is the one way past an existing file: other.csv, which --resume refused above, is
  // replaced and ends up with the same rows as good.csv.
  const testing::Finished forced =
      batch({"--runs", "10", "--force", "--out", "other.csv", "projects"});
  EXPECT_EQ(forced.status, 0);
  EXPECT_EQ(comparableRows(testing::readFile(path("other.csv"))), comparableRows(good));
}

// The printed figures of the dialogue (6 significant digits) for the bundled
// examples and a few answers, against the policy-0 rows of the batch.
TEST_F(BatchProgram, PolicyZeroPrintsAsTheDialogue) {
  // The project files lie in subfolders, which are not searched, so naming the parent folder is an
  // input error and the run ends with 1.
  const testing::Finished run = batch({"--quiet", "--switching", "0.5,0.1", "--pairs", "0.5,0.9",
                                       "--format", "jsonl", testing::sourceDir() + "/examples"});
  ASSERT_EQ(run.status, 1) << "the examples folder holds no project files of its own";
  // The same settings with the two subfolders named directly; the comparison below reads this run.
  const testing::Finished files = batch({"--quiet", "--switching", "0.5,0.1", "--pairs", "0.5,0.9",
                                         testing::sourceDir() + "/examples/PROJECTS_J30",
                                         testing::sourceDir() + "/examples/PROJECTS_J120"});
  ASSERT_EQ(files.status, 0) << files.err;
  const struct {
    int dataset, number;
    const char* file;
  } projects[] = {{0, 1, "J30_1.RCP"}, {0, 2, "J30_2.RCP"}, {1, 1, "J120_1.RCP"}};
  // A stream prints six significant digits by default, so 0.123456789 becomes "0.123457". This
  // brings the batch's longer figures to the form in which the dialogue prints them.
  const auto six = [](const std::string& text) {
    std::ostringstream out;
    out << std::stod(text);
    return out.str();
  };
  for (const auto& p : projects)
    for (const char* switching : {"0.5", "0.1"})
      for (const char* pairs : {"0.5", "0.9"}) {
        std::string dialogue;
        // The answers as a user would type them, one a line: for the first round "0", "1", "0.5",
        // "0.5" and then "q".
        const std::string answers = std::to_string(p.dataset) + "\n" + std::to_string(p.number) +
                                    "\n" + switching + "\n" + pairs + "\nq\n";
        ASSERT_EQ(testing::runProgram(SRCPSP_BINARY, testing::sourceDir() + "/examples", answers,
                                      dialogue),
                  0);
        // Gives what follows the label up to the end of its line, so the label must be passed with
        // its exact padding and must occur in the dialogue.
        const auto printed = [&](const std::string& label) {
          const std::size_t at = dialogue.find(label);
          return dialogue.substr(at + label.size(), dialogue.find('\n', at) - at - label.size());
        };
        const std::string key = std::string(p.file) + " " + switching + " " + pairs;
        std::istringstream rows(files.out);
        std::string line, found;
        // The slash before the name and the comma after it make the whole file name match. The
        // second test needs switching, pairs and policy 0 to stand next to each other in that
        // order, for example ",0.5,0.9,0,".
        while (std::getline(rows, line))
          if (line.find(std::string("/") + p.file + ",") != std::string::npos &&
              line.find(std::string(",") + switching + "," + pairs + ",0,") != std::string::npos)
            found = line;
        ASSERT_FALSE(found.empty()) << key;
        const testing::ResultRows header = testing::resultRows(files.out);
        // Reads one field for each column up to and including the wanted one, so the last one read
        // is the answer: a column in third place takes three reads. The column must be in the
        // header, and no field before it may hold a comma of its own.
        const auto field = [&](const char* column) {
          const auto at = std::find(header.columns.begin(), header.columns.end(), column);
          std::istringstream split(found);
          std::string value;
          for (auto c = header.columns.begin(); c <= at; ++c) std::getline(split, value, ',');
          return value;
        };
        SCOPED_TRACE(found);
        // The padded label of the chain's makespan cannot match the simulated one, which has
        // "(SIM)" where the other has spaces.
        EXPECT_EQ(six(field("merged_probability")), printed("PROBABILITY MASS : "));
        EXPECT_EQ(six(field("merged_makespan")), printed("MAKESPAN         : "));
        EXPECT_EQ(six(field("sim_mean")), printed("MAKESPAN (SIM)   : "));
      }
}

// Shards are disjoint, cover the rows, and merge into the unsharded run; the
// rows do not depend on the threads.
TEST_F(BatchProgram, ShardsMergeIntoTheWholeRun) {
  // 0.2:0.8:0.3 is the range 0.2, 0.5, 0.8, both ends included. Three switching values, two pairs
  // values, three policies and two projects make 36 rows, and broken.rcp adds one error row.
  const std::vector<std::string> grid = {"--quiet",     "--runs",   "500",       "--switching",
                                         "0.2:0.8:0.3", "--pairs",  "0.3,0.7",   "--policies",
                                         "3",           "projects", "broken.rcp"};
  auto with = [&](std::vector<std::string> extra) {
    extra.insert(extra.end(), grid.begin(), grid.end());
    return extra;
  };
  const testing::Finished whole = batch(with({"--threads", "1", "--out", "whole.csv"}));
  // Status 1 comes from broken.rcp; the other 36 rows are there all the same.
  ASSERT_EQ(whole.status, 1);
  const std::string wholeText = testing::readFile(path("whole.csv"));
  const long long wholeRows = static_cast<long long>(comparableRows(wholeText).size());
  EXPECT_EQ(wholeRows, 2 * 3 * 2 * 3 + 1);
  std::vector<std::string> shards;
  long long shardRows = 0;
  for (const char* shard : {"0/3", "1/3", "2/3"}) {
    const std::string name = std::string("shard") + shard[0] + ".csv";
    const testing::Finished part = batch(with({"--threads", "3", "--shard", shard, "--out", name}));
    // The error row falls to one of the shards. That one ends with 1 and the others with 0, and
    // the test does not fix which it is.
    EXPECT_TRUE(part.status == 0 || part.status == 1);
    const std::string text = testing::readFile(path(name));
    const long long rows = static_cast<long long>(comparableRows(text).size());
    shardRows += rows;
    // An even split of 37 would be 13, 12 and 12, so the bound leaves a little room.
    EXPECT_GE(rows, 11) << shard;  // balanced: 37 rows, 3 parts
    shards.push_back(name);
  }
  // Together with the equal rows after the merge, this shows that no row is made by two shards:
  // the merge would drop the double, but the sum would be too high.
  EXPECT_EQ(shardRows, wholeRows);
  std::vector<std::string> merge = {"--merge", "merged.csv"};
  merge.insert(merge.end(), shards.begin(), shards.end());
  merge.push_back(shards[0]);  // a file given twice adds nothing
  ASSERT_EQ(batch(merge).status, 0);
  const std::string merged = testing::readFile(path("merged.csv"));
  EXPECT_EQ(comparableRows(merged), comparableRows(wholeText));
  // The merged file is in the order of the grid, not of the shards: policy 0 before policy 1 of
  // the same settings, and the last row of J30_1 before the first of J30_2.
  EXPECT_LT(merged.find("projects/J30_1.RCP,8,2,0.2,0.3,0,"),
            merged.find("J30_1.RCP,8,2,0.2,0.3,1,"));
  EXPECT_LT(merged.find("J30_1.RCP,8,2,0.8,0.7,2,"), merged.find("projects/J30_2.RCP"));
  // Merging keeps to the same rule as a run and does not replace an existing file.
  EXPECT_EQ(batch(merge).status, 1) << "merged.csv exists";
  // Shard 0 of 1 is the whole grid, here on 4 threads against the 1 thread of whole.csv.
  const testing::Finished sharded = batch(with({"--threads", "4", "--shard", "0/1"}));
  EXPECT_EQ(comparableRows(sharded.out), comparableRows(wholeText));
}

// How a run is stopped and the status it must then give. Both follow the shell's habit of 128 plus
// the signal's number: 137 for SIGKILL (9) and 130 for SIGINT (2).
struct KillCase {
  int signal;
  int status;  // of the stopped run
};

// A run stopped after some rows (SIGKILL at any moment, or Ctrl-C, which
// lets the rows under way finish) leaves whole rows; --resume then gives the
// rows of an uninterrupted run.
TEST_F(BatchProgram, StoppedRunsResumeToTheWholeRun) {
  // Nine switching values, nine pairs values, two policies and two projects make 324 rows. At
  // 20,000 runs each on two threads, many must still be to come when the signal arrives.
  const std::vector<std::string> grid = {"--quiet",     "--threads",   "2",           "--runs",
                                         "20000",       "--switching", "0.1:0.9:0.1", "--pairs",
                                         "0.1:0.9:0.1", "--policies",  "2",           "projects"};
  auto with = [&](std::vector<std::string> extra) {
    extra.insert(extra.end(), grid.begin(), grid.end());
    return extra;
  };
  ASSERT_EQ(batch(with({"--out", "whole.csv"})).status, 0);
  const std::vector<std::string> whole = comparableRows(testing::readFile(path("whole.csv")));
  ASSERT_EQ(whole.size(), 2u * 9 * 9 * 2);
  for (const KillCase c : {KillCase{SIGKILL, 128 + SIGKILL}, KillCase{SIGINT, 130}}) {
    SCOPED_TRACE(c.signal);
    const std::string out = path("stopped.csv");
    // The first round leaves its file behind. Without the removal the second run would refuse to
    // start on it, and the wait below would count old lines.
    fs::remove(out);
    const int pid = testing::startCommand(SRCPSP_BATCH_BINARY, with({"--out", out}), folder,
                                          path("stopped.out"), path("stopped.err"));
    // Twelve finished lines, two of them ahead of the rows, mean that at least ten rows are on
    // disk before the signal is sent.
    while (lineCount(testing::readFile(out)) < 12)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ::kill(pid, c.signal);
    EXPECT_EQ(testing::waitFor(pid), c.status) << testing::readFile(path("stopped.err"));
    ResultFile file;
    // An empty text means the file could be read. This must hold after SIGKILL as well, where the
    // last line may be torn.
    ASSERT_EQ(readResultFile(out, file), "");
    EXPECT_LT(file.lines.size(), whole.size()) << "the run ended before it was stopped";
    // After Ctrl-C the program itself ends the run, so it can promise a whole last line and tell
    // the user how to go on. After SIGKILL it cannot say or finish anything, so neither is asked.
    if (c.signal == SIGINT) {
      EXPECT_FALSE(file.tornTail);
      const std::string said = testing::readFile(path("stopped.err"));
      EXPECT_NE(said.find("srcpsp-batch: stopping: "), std::string::npos) << said;
      EXPECT_NE(said.find("--resume continues"), std::string::npos) << said;
    }
    // The settings are those of the stopped run, as --resume refuses a file made with others.
    const testing::Finished resumed = batch(with({"--resume", "--out", out}));
    EXPECT_EQ(resumed.status, 0) << resumed.err;
    // Equality of the sorted rows covers both dangers of a resume: a row left out and a row
    // computed twice.
    EXPECT_EQ(comparableRows(testing::readFile(out)), whole);
  }
}

// A torn last line, as a kill while writing leaves it, is cut off on resume.
TEST_F(BatchProgram, ResumeDropsATornLine) {
  ASSERT_EQ(batch({"--quiet", "--runs", "100", "--out", "whole.csv", "projects"}).status, 0);
  const std::string whole = testing::readFile(path("whole.csv"));
  // The search starts one character before the final line end and so finds the end of the last row
  // but one. In "h\na\nb\n", 6 characters long, it starts at 4, finds 3 and gives 4, where "b"
  // begins.
  const std::size_t lastRow = whole.rfind('\n', whole.size() - 2) + 1;
  // Twenty characters reach just past the file name, which takes 18 in projects/J30_2.RCP, so the
  // row is cut among its first figures and has no line end.
  write("torn.csv", whole.substr(0, lastRow + 20));
  const testing::Finished resumed =
      batch({"--quiet", "--runs", "100", "--resume", "--out", "torn.csv", "projects"});
  EXPECT_EQ(resumed.status, 0);
  // The user is told of the dropped line even under --quiet.
  EXPECT_NE(resumed.err.find("torn.csv: dropped a torn last line"), std::string::npos);
  // The dropped row must have been computed again, since the rows equal those of the full file.
  EXPECT_EQ(comparableRows(testing::readFile(path("torn.csv"))), comparableRows(whole));
}

}  // namespace
}  // namespace srcpsp
