/*
 * Runs the batch and search programs in the fixture's folder and judges them by exit status, error
 * text and the bytes left on disk; the remaining tests call the reading, writing and sharding
 * functions directly. The usual pattern is to make or copy a file, keep its text, run again with
 * one thing changed, and check that the message names that thing while the file still holds the
 * kept text. Cases of one table share a folder, so files that a case replaces are rewritten or
 * forced before the next, and the others must come through every case unchanged.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "experiment/output_file.h"
#include "experiment/record_format.h"
#include "experiment/result_file.h"
#include "experiment/shard.h"
#include "tests/program_fixture.h"
#include "tests/test_support.h"

// The result files of srcpsp-batch and srcpsp-search as files: what a run
// refuses to read or replace, the settings they record, one writer per file,
// names kept byte for byte.

// ctest label threads: ResultFileSafety

namespace srcpsp {
namespace {

namespace fs = std::filesystem;

// Adds a FIFO to the program folder of each test. A plain open of it for reading waits until some
// process opens it for writing, so a program that opened it before looking at its type would hang
// here instead of failing.
class ResultFileSafety : public testing::ProgramFolder {
 protected:
  void SetUp() override {
    ProgramFolder::SetUp();
    ::mkfifo(path("fifo").c_str(), 0600);
  }
};

// One fixture per fault of a result file: --resume and --merge refuse it with
// its line, and leave it as it was.
TEST_F(ResultFileSafety, DamagedResultFilesAreRefused) {
  // named begins at the line number, which counts from 1 with the header included. The resume
  // check puts the file name in front and so demands the whole place, file and line; the merge
  // check looks for the part from the line number on.
  const struct {
    const char* fixture;
    const char* named;
  } cases[] = {
      {"pairs_not_a_number.csv", ":3: a damaged row: the pair answer is not a number"},
      {"answer_not_as_written.csv", ":2: a damaged row: the switching answer"},
      {"policy_negative.csv", ":2: a damaged row: the policy is not a whole number"},
      {"status_unknown.csv", ":2: a damaged row: the status is neither ok nor error"},
      {"input_row_ok.csv", ":2: a damaged row: an input's row without answers is ok"},
      {"fields_missing.csv", ":2: a damaged row: 3 fields where the header has 5"},
      {"row_twice.csv", ":4: the row of line 2 again"},
      {"json_row_twice.jsonl", ":3: the row of line 2 again"},
      {"json_lone_surrogate.jsonl", ":2: a damaged row"},
      {"quote_not_closed.csv", ":3: a damaged row: a quote that does not close"},
      {"one_line_no_header.csv", ":1: no whole header line: not a result file"},
      {"header_without_key_columns.csv", ":1: not the header of a result file"},
      {"settings_line_damaged.csv", ":1: not the settings line of a result file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    const std::string text = testing::readFile(testing::fixturePath("results/") + c.fixture);
    // Stops at a fixture without text, since an empty file would test none of the faults in the
    // table.
    ASSERT_FALSE(text.empty());
    write(c.fixture, text);
    // The run is told the format the fixture is in, so that the refusal comes from the damage and
    // not from a format that does not fit.
    const std::string format = std::string(c.fixture).ends_with(".jsonl") ? "jsonl" : "csv";
    const testing::Finished resumed =
        batch({"--runs", "10", "--format", format, "--resume", "--out", c.fixture, "projects"});
    EXPECT_EQ(resumed.status, 1);
    EXPECT_NE(resumed.err.find(std::string(c.fixture) + c.named), std::string::npos) << resumed.err;
    EXPECT_EQ(read(c.fixture), text);
    const testing::Finished merged = batch({"--merge", "merged.csv", c.fixture});
    EXPECT_EQ(merged.status, 1);
    EXPECT_NE(merged.err.find(c.named), std::string::npos) << merged.err;
    // A refused merge leaves no target behind, not even a partial one. The next case depends on
    // this too: it merges to the same name without --force.
    EXPECT_FALSE(fs::exists(path("merged.csv")));
  }
}

// A record longer than any row is damage, not a reason to read on.
TEST(ResultText, OverlongLineIsDamage) {
  std::string text = "file,switching,pairs,policy,status\n";
  text.append(maxRecordBytes + 1, 'x');
  ResultFile file;
  // parseResultText returns its message, and an empty string for a text it accepts; the tests
  // further down compare with the empty string for that reason.
  EXPECT_NE(parseResultText("long.csv", text, file).find("long.csv:2: a line longer than any row"),
            std::string::npos);
}

// Devices, FIFOs and links to nothing are refused as every output and every
// result file read; none of these runs blocks.
TEST_F(ResultFileSafety, SpecialFilesAreRefused) {
  // One good result file, so that the merges below have a sound part and can fail only over the
  // special file beside it or the target.
  ASSERT_EQ(batch({"--runs", "10", "--out", "x.csv", "projects/J30_1.RCP"}).status, 0);
  fs::create_symlink(path("nowhere.csv"), path("dangling.csv"));
  const std::string special = "is not a regular file (a device, FIFO or socket): refused";
  // searchProgram picks the program that gets the arguments. Where --force is given, an existing
  // target is no longer a reason to refuse, which leaves the kind of file as the one to be named.
  const struct {
    bool searchProgram;
    std::vector<std::string> arguments;
    std::string named;
  } cases[] = {
      {false, {"--merge", "/dev/full", "--force", "x.csv"}, "/dev/full: " + special},
      {false, {"--merge", "m.csv", "x.csv", "fifo"}, "fifo: " + special},
      {false, {"--merge", "dangling.csv", "--force", "x.csv"}, "a symbolic link to nothing"},
      {false, {"--runs", "10", "--resume", "--out", "fifo", "projects"}, "fifo: " + special},
      {false, {"--runs", "10", "--force", "--out", "/dev/zero", "projects"}, special},
      {false, {"--runs", "10", "--out", "dangling.csv", "projects"}, "a symbolic link to nothing"},
      {true, {"--trace", "fifo", "--force", "--budget-evals", "5", "projects"}, "fifo: " + special},
      {true, {"--evaluate-policy", "@fifo", "projects/J30_1.RCP"}, "fifo: " + special},
      {true, {"--evaluate-policy", "@missing", "projects/J30_1.RCP"}, "No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.named);
    const testing::Finished run = c.searchProgram ? search(c.arguments) : batch(c.arguments);
    // The table mixes refused files with bad policy arguments, and these need not end alike:
    // FileMessages expects 2 for an empty policy file, where refused result files end with 1.
    // Hence any status but 0 will do.
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(path("m.csv")));
  }
  // Neither special file was replaced by a regular one. is_symlink looks at the link itself, so it
  // holds although the target does not exist.
  EXPECT_TRUE(fs::is_fifo(path("fifo")));
  EXPECT_TRUE(fs::is_symlink(path("dangling.csv")));
}

// A symbolic link is followed by every output alike: the file it names is
// written or replaced, the link stays.
TEST_F(ResultFileSafety, LinksAreFollowed) {
  fs::create_directories(path("real"));
  ASSERT_EQ(batch({"--runs", "10", "--out", "part.csv", "projects/J30_1.RCP"}).status, 0);
  // The old text holds no row, so a row found later under real/ must come from the runs below.
  // Both targets exist already, which is why both runs need --force.
  write("real/out.csv", "old");
  write("real/merged.csv", "old");
  // A relative target is resolved from the folder that holds the link, so both links lead into
  // real/ beside them.
  fs::create_symlink("real/out.csv", path("out.csv"));
  fs::create_symlink("real/merged.csv", path("merged.csv"));
  EXPECT_EQ(batch({"--runs", "10", "--force", "--out", "out.csv", "projects/J30_1.RCP"}).status, 0);
  EXPECT_EQ(batch({"--merge", "merged.csv", "--force", "part.csv"}).status, 0);
  for (const char* name : {"out.csv", "merged.csv"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(fs::is_symlink(path(name)));
    // Read by the real path and not through the link: this shows that the row reached the target,
    // where the check above shows only that the link is still a link.
    EXPECT_EQ(testing::resultRows(read(std::string("real/") + name)).rows.size(), 1u);
  }
  EXPECT_TRUE(fs::is_regular_file(path("part.csv")));
}

// Each setting that decides the rows, changed in turn: --resume refuses the
// file naming it and leaves the file alone, --merge refuses the two parts,
// --force starts afresh.
TEST_F(ResultFileSafety, ResumeAndMergeRefuseOtherSettings) {
  const std::vector<std::string> base = {"--runs",  "20",  "--switching", "0.5",
                                         "--pairs", "0.5", "--policies",  "1",
                                         "--seed",  "1",   "--evaluate",  "merged,sim"};
  // Takes the arguments by value, so each call extends its own copy and base stays as it is for
  // the next case. The output and the project go last, after the extra options.
  const auto run = [&](std::vector<std::string> arguments, const std::string& out,
                       const std::vector<std::string>& extra) {
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    arguments.insert(arguments.end(), {"--out", out, "projects/J30_1.RCP"});
    return batch(arguments);
  };
  ASSERT_EQ(run(base, "base.csv", {}).status, 0);
  const std::string baseText = read("base.csv");
  const struct {
    std::vector<std::string> changed;
    const char* named;
  } cases[] = {
      {{"--runs", "30"}, "runs: 20 in the file, 30 here"},
      {{"--seed", "7"}, "seed: 1 in the file, 7 here"},
      {{"--switching", "0.5,0.6"}, "switching: 0.5 in the file, 0.5,0.6 here"},
      {{"--pairs", "0.25"}, "pairs: 0.5 in the file, 0.25 here"},
      {{"--policies", "2"}, "policies: 1 in the file, 2 here"},
      {{"--max-states", "50"}, "max-states: default in the file, 50 here"},
      {{"--evaluate", "merged"}, "evaluate: merged,sim in the file, merged here"},
      {{"--durations", "b1"}, "durations: exp in the file, b1 here"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.named);
    std::vector<std::string> arguments = base;
    arguments.insert(arguments.end(), c.changed.begin(), c.changed.end());  // the last one counts
    // Written anew for each case, because the forced run at the end of the previous case left rows
    // of other settings in it.
    write("resumed.csv", baseText);
    const testing::Finished resumed = run(arguments, "resumed.csv", {"--resume"});
    EXPECT_EQ(resumed.status, 1);
    // The parenthesis stands directly before the named text, so the changed setting must be the
    // first difference the message lists, with the file's value before the value of this run.
    EXPECT_NE(resumed.err.find("resumed.csv: its rows were made with other settings (" +
                               std::string(c.named)),
              std::string::npos)
        << resumed.err;
    EXPECT_NE(resumed.err.find("--force starts afresh"), std::string::npos);
    EXPECT_EQ(read("resumed.csv"), baseText);
    // The second part for the merge, made with the changed settings. --force is needed from the
    // second case on, when other.csv is there from the case before.
    ASSERT_EQ(run(arguments, "other.csv", {"--force"}).status, 0);
    fs::remove(path("merged.csv"));
    const testing::Finished merged = batch({"--merge", "merged.csv", "base.csv", "other.csv"});
    EXPECT_EQ(merged.status, 1);
    // The parts are compared with the first one given, so the message blames other.csv and names
    // base.csv as the measure.
    EXPECT_NE(merged.err.find("other.csv: made with other settings than base.csv"),
              std::string::npos)
        << merged.err;
    EXPECT_FALSE(fs::exists(path("merged.csv")));
    // Both options at once: --force lifts the refusal that --resume alone met above. The settings
    // recorded then equal those of other.csv, which the same arguments made.
    const testing::Finished forced = run(arguments, "resumed.csv", {"--resume", "--force"});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(testing::resultRows(read("resumed.csv")).settings,
              testing::resultRows(read("other.csv")).settings);
  }
  // The same settings resume (nothing left to do), whatever the threads.
  write("resumed.csv", baseText);
  EXPECT_EQ(run(base, "resumed.csv", {"--resume", "--threads", "3"}).status, 0);
  // Equal bytes rule out a second settings line or header as well as a second row.
  EXPECT_EQ(read("resumed.csv"), baseText);
  // A file of an earlier version records no settings.
  write("old.csv", baseText.substr(baseText.find('\n') + 1));
  // old.csv is the base file from after its first newline, so the settings line is gone and the
  // header and row remain. Without recorded settings there is nothing to compare, and resume
  // refuses even though the rows were made with these very arguments.
  const testing::Finished old = run(base, "old.csv", {"--resume"});
  EXPECT_EQ(old.status, 1);
  EXPECT_NE(old.err.find("old.csv: records no settings"), std::string::npos) << old.err;
}

// The search program records settings in its row file and in its trace, and each is checked on its
// own: a mismatch in one is enough to stop the run.
TEST_F(ResultFileSafety, SearchResumeRefusesOtherSettings) {
  const std::vector<std::string> base = {"--runs", "200", "--budget-evals", "4", "--seed", "1"};
  // Unlike the batch helper above, this one leaves the outputs to extra, since the cases vary
  // which files a run resumes.
  const auto run = [&](std::vector<std::string> arguments, const std::vector<std::string>& extra) {
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    arguments.insert(arguments.end(), {"projects/J30_1.RCP"});
    return search(arguments);
  };
  ASSERT_EQ(run(base, {"--out", "base.csv", "--trace", "trace.csv"}).status, 0);
  const std::string baseText = read("base.csv"), traceText = read("trace.csv");
  const struct {
    std::vector<std::string> changed;
    const char* named;
  } cases[] = {
      {{"--budget-evals", "5"}, "budget-evals: 4 in the file, 5 here"},
      {{"--seed", "2"}, "seed: 1 in the file, 2 here"},
      {{"--fitness", "sim"}, "fitness: auto in the file, sim here"},
      {{"--runs-per-eval", "50"}, "runs-per-eval: 100 in the file, 50 here"},
      {{"--method", "random"}, "method: local in the file, random here"},
      {{"--runs", "300"}, "runs: 200 in the file, 300 here"},
      {{"--durations", "gamma:0.5"}, "durations: exp in the file, gamma:0.5 here"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.named);
    std::vector<std::string> arguments = base;
    arguments.insert(arguments.end(), c.changed.begin(), c.changed.end());
    const testing::Finished resumed = run(arguments, {"--resume", "--out", "base.csv"});
    EXPECT_EQ(resumed.status, 1);
    EXPECT_NE(resumed.err.find("base.csv: its rows were made with other settings (" +
                               std::string(c.named)),
              std::string::npos)
        << resumed.err;
    // base.csv is left out of this run, so the refusal has to come from the trace.
    const testing::Finished traced =
        run(arguments, {"--resume", "--out", "new.csv", "--trace", "trace.csv"});
    EXPECT_EQ(traced.status, 1);
    EXPECT_NE(traced.err.find("trace.csv: its rows were made with other settings"),
              std::string::npos)
        << traced.err;
    // Both texts were read once before the loop and no case uses --force, so a change made by one
    // case would also show in those after it.
    EXPECT_EQ(read("base.csv"), baseText);
    EXPECT_EQ(read("trace.csv"), traceText);
  }
}

// Two runs on one file: the second stops at once naming the file and the
// process that writes it, and leaves the file to the first.
TEST_F(ResultFileSafety, OneWriterPerFile) {
  // 100000 runs on a single thread keep the first process at work while the commands below try the
  // same file.
  const std::vector<std::string> slow = {"--quiet",    "--threads",   "1",       "--runs",
                                         "100000",     "--switching", "0:1:0.1", "--out",
                                         "shared.csv", "projects"};
  // Returns the process id without waiting for the end. The id is needed three times: in the
  // expected message, for the signal and for the final wait.
  const int first = testing::startCommand(SRCPSP_BATCH_BINARY, slow, folder, path("first.out"),
                                          path("first.err"));
  // Waits for a first row on disk. By then the first run surely has the file open, and there is a
  // row that a wrongly accepted --force would wipe out.
  while (testing::resultRows(read("shared.csv")).rows.empty())
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  for (const char* mode : {"--resume", "--force"}) {
    SCOPED_TRACE(mode);
    std::vector<std::string> second = slow;
    second.push_back(mode);
    const testing::Finished run = testing::runCommand(SRCPSP_BATCH_BINARY, second, folder);
    EXPECT_EQ(run.status, 1);
    // Compared as a whole and not searched, so the refusal must be all that the second run writes
    // to its error output, with the id of the first.
    EXPECT_EQ(run.err, "srcpsp-batch: shared.csv: another run is writing it (process " +
                           std::to_string(first) +
                           "); wait for it to end, or choose another file\n");
    EXPECT_FALSE(testing::resultRows(read("shared.csv")).rows.empty());
  }
  // Here the target is also the part to be read, and --force rules out a refusal over its mere
  // existence; the running writer must be what stops the merge.
  const testing::Finished merge =
      batch({"--merge", "shared.csv", "--force", "shared.csv"});  // would replace it
  EXPECT_EQ(merge.status, 1);
  EXPECT_NE(merge.err.find("shared.csv: another run is writing it"), std::string::npos);
  ::kill(first, SIGINT);
  // 130 is 128 plus 2, the number of SIGINT, as shells report an interrupted program.
  EXPECT_EQ(testing::waitFor(first), 130);
}

// Works on a copy, so the caller's order survives: FileNamesKeptExactly sorts names for comparing
// and still needs names[0] to be the first one given.
std::vector<std::string> sorted(std::vector<std::string> texts) {
  std::sort(texts.begin(), texts.end());
  return texts;
}

// Repeated names are kept, so a row written twice shows up as clearly as a missing one. Sorting
// takes the order of the rows out of the comparison.
std::vector<std::string> filesOf(const ResultFile& file) {
  std::vector<std::string> files;
  for (const RowKey& key : file.keys) files.push_back(key.file);
  return sorted(files);
}

// File names are kept byte for byte: names that differ only in a control
// character are two rows, resume finds each, and a name that is not UTF-8
// is valid JSON.
TEST_F(ResultFileSafety, FileNamesKeptExactly) {
  // All four files get the same project text, so nothing but the name tells their rows apart.
  const std::string project = testing::readFile(path("projects/J30_1.RCP"));
  // The first two names would become one if the newline were replaced by a question mark. The
  // third needs quoting in CSV and escaping in JSON, and the byte e9 alone is not valid UTF-8.
  const std::vector<std::string> names = {"x\ny.rcp", "x?y.rcp", "x,\"y\".rcp", "caf\xe9.rcp"};
  for (const std::string& name : names) write(name, project);
  for (const char* format : {"csv", "jsonl"}) {
    SCOPED_TRACE(format);
    const std::string out = std::string("names.") + format;
    std::vector<std::string> arguments = {"--runs", "10", "--format", format, "--out", out};
    arguments.insert(arguments.end(), names.begin(), names.end());
    ASSERT_EQ(batch(arguments).status, 0);
    const std::string text = read(out);
    ResultFile file;
    ASSERT_EQ(parseResultText(out, text, file), "");
    EXPECT_EQ(filesOf(file), sorted(names));
    if (std::string(format) == "jsonl") {
      // The raw byte must be gone from the JSON text. It stands there as the escape for 0xDC00 +
      // 0xE9 = 0xDCE9.
      EXPECT_EQ(text.find('\xe9'), std::string::npos);
      EXPECT_NE(text.find("caf\\udce9.rcp"), std::string::npos);
    }
    // The row of "x\ny.rcp" taken out: resume makes it, and only it, again.
    std::string kept = file.header;
    // keys and lines run in parallel, one entry per row, and header and lines bring their own line
    // ends, so plain joining gives the file back without the one row.
    for (std::size_t k = 0; k < file.lines.size(); ++k)
      if (file.keys[k].file != names[0]) kept += file.lines[k];
    write(out, kept);
    arguments.push_back("--resume");
    ASSERT_EQ(batch(arguments).status, 0);
    // The same file object is filled a second time, so parseResultText has to replace its
    // contents: four names are expected, not the three or four new ones added to the old.
    ASSERT_EQ(parseResultText(out, read(out), file), "");
    EXPECT_EQ(filesOf(file), sorted(names));
    // Resume appends, so the remade row is last although its file is named first in the arguments.
    EXPECT_EQ(file.keys.back().file, names[0]);
  }
}

// A figure folder of an earlier run is not replaced without --force.
TEST_F(ResultFileSafety, FiguresAreNotReplaced) {
  fs::create_directories(path("figures"));
  write("figures/projects.csv", "earlier");
  const testing::Finished refused =
      batch({"--runs", "10", "--figures", "figures", "--out", "rows.csv", "projects/J30_1.RCP"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err,
            "srcpsp-batch: figures: holds the figures of an earlier run (projects.csv); --force "
            "replaces them, --resume adds to them\n");
  EXPECT_EQ(read("figures/projects.csv"), "earlier");
  // The refusal comes before any row file is made, so a run stopped over its figures leaves no
  // other output.
  EXPECT_FALSE(fs::exists(path("rows.csv")));
  fs::remove(path("figures/projects.csv"));
  ::mkfifo(path("figures/projects.csv").c_str(), 0600);
  // --force lifts the refusal seen above, so the kind of file is what stops this run: a FIFO may
  // not be replaced even when forced.
  const testing::Finished special = batch({"--runs", "10", "--force", "--figures", "figures",
                                           "--out", "rows.csv", "projects/J30_1.RCP"});
  EXPECT_EQ(special.status, 1);
  EXPECT_NE(special.err.find("figures/projects.csv: is not a regular file"), std::string::npos)
      << special.err;
  EXPECT_TRUE(fs::is_fifo(path("figures/projects.csv")));
}

// Messages of files that cannot be used: an empty policy file, an unreadable
// one, a shard count far above the rows.
TEST_F(ResultFileSafety, FileMessages) {
  // A blank and a newline only: a policy file counts as empty when it holds nothing but white
  // space, not just at size 0.
  write("empty-policy", " \n");
  const testing::Finished empty =
      search({"--evaluate-policy", "@empty-policy", "projects/J30_1.RCP"});
  EXPECT_EQ(empty.status, 2);
  EXPECT_NE(empty.err.find("empty-policy: is empty: expected a policy"), std::string::npos)
      << empty.err;
  if (::geteuid() != 0) {  // root reads any file
    // Mode 0 below takes the right to read from the owner as well, so opening the file fails with
    // the system's own message.
    write("secret", "0 1 2");
    ::chmod(path("secret").c_str(), 0);
    const testing::Finished denied = search({"--evaluate-policy", "@secret", "projects/J30_1.RCP"});
    EXPECT_NE(denied.err.find("secret: cannot be read: Permission denied"), std::string::npos)
        << denied.err;
  }
  const testing::Finished sharded =
      batch({"--runs", "10", "--shard", "0/2147483647", "--out", "shard.csv", "projects"});
  EXPECT_EQ(sharded.status, 0) << sharded.err;
  // 2147483647 parts are far more than the rows, so each row is a part of its own and part 0 holds
  // exactly one.
  EXPECT_EQ(testing::resultRows(read("shard.csv")).rows.size(), 1u);
}

// A row that does not fit the disk is cut off again: the file stays whole
// rows. (The file size limit stands for a full disk.)
TEST(OutputRows, FailedWriteLeavesWholeRows) {
  testing::TempFolder temp;
  OutputFile output;
  ASSERT_EQ(openOutput({temp.path() + "/rows.csv",
                        Format::csv,
                        {"file", "status"},
                        false,
                        false,
                        {{"program", "test"}},
                        {}},
                       output),
            "");
  // Size of what opening alone has written, taken before any row. Both the limit and the final
  // check count from here.
  const std::uint64_t header = fs::file_size(temp.path() + "/rows.csv");
  struct rlimit saved {};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  // Writing past the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets the
  // write fail with an error that appendRow can report.
  const auto previous = ::signal(SIGXFSZ, SIG_IGN);
  // Only the soft limit is lowered. The hard limit stays as saved, so the process may raise the
  // soft one again afterwards.
  struct rlimit small = saved;
  // Room for 10 bytes: the first row takes 9 and fits, which leaves 1 byte for the 21 of the
  // second. A write can therefore store one byte of that row before it fails.
  small.rlim_cur = header + 10;
  ::setrlimit(RLIMIT_FSIZE, &small);
  const RowWrite fits = appendRow(output, "a.rcp,ok\n");
  const RowWrite torn = appendRow(output, "a-longer-name.rcp,ok\n");
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, previous);
  closeOutput(output);
  // Checked only after the limit and the signal handler are restored, so that the test framework's
  // own output is not held to the small limit.
  EXPECT_EQ(fits, RowWrite::written);
  EXPECT_EQ(torn, RowWrite::failed);
  // The 9 bytes of the first row and no more: the stray byte of the second has been cut off.
  EXPECT_EQ(fs::file_size(temp.path() + "/rows.csv"), header + 9);
}

// A byte that is no part of valid UTF-8 gets an escape of its own, 0xDC00 plus the byte: ed a0 80
// gives dced, dca0 and dc80, not one escape for the three. Valid UTF-8 cannot hold surrogates, so
// on reading back these lone ones can only stand for single bytes.
TEST(JsonText, BytesOutsideUtf8AreEscapedAndReadBack) {
  const struct {
    std::string text;
    const char* written;
  } cases[] = {
      {"caf\xc3\xa9 \xe2\x82\xac", "\"caf\xc3\xa9 \xe2\x82\xac\""},  // valid UTF-8 kept
      {"caf\xe9", "\"caf\\udce9\""},
      {"\xc0\xaf", "\"\\udcc0\\udcaf\""},                        // overlong
      {"\xed\xa0\x80", "\"\\udced\\udca0\\udc80\""},             // a surrogate
      {"\xf4\x90\x80\x80", "\"\\udcf4\\udc90\\udc80\\udc80\""},  // above U+10FFFF
      {"\xe2\x82", "\"\\udce2\\udc82\""},                        // cut short
      {"a\nb\x7f", "\"a\\u000ab\x7f\""},
  };
  const std::vector<std::string> columns = {"file"};
  for (const auto& c : cases) {
    std::string written;
    appendJsonString(written, c.text);
    EXPECT_EQ(written, c.written);
    RecordValues values;
    // The string is read as the one field of a record, by the function that takes a record line
    // apart, and must give the original bytes. A failed parse stops the test before values[0] is
    // used.
    ASSERT_EQ(parseRecordLine(Format::jsonl, "{\"file\":" + written + "}", columns, values), "");
    EXPECT_EQ(values[0], c.text);
  }
}

// Far more parts than rows: each row its own part, in cost order, at no
// cost for the parts left empty.
TEST(Shards, MorePartsThanRows) {
  // The result is indexed by row and holds the part. Cost 9 ranks first and gets part 0, cost 3
  // part 1 and cost 1 part 2, hence 1, 0, 2. With INT_MAX parts, a table with an entry per part
  // would take gigabytes.
  EXPECT_EQ(shardOfRows({3, 9, 1}, INT_MAX), (std::vector<int>{1, 0, 2}));
  // No rows give an empty answer, whatever the number of parts.
  EXPECT_EQ(shardOfRows({}, INT_MAX), std::vector<int>{});
}

}  // namespace
}  // namespace srcpsp
