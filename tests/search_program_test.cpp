/*
 * Runs the srcpsp-search program with chosen command lines and judges it from outside, by exit
 * status, error text and the CSV it writes. The usual path is search(), which gives a Finished
 * with status, out and err, then namedRows(), which makes the CSV readable by column name, so
 * figures are mostly compared as printed text. Where two separate runs should agree, the rows go
 * through timelessRows() first. Several tests feed one run's output into the next, as a policy, a
 * shard or a file to resume, so the order of the calls within a test matters. Exit status 1 goes
 * with an error row or a refused output file, and 0 with a run that has neither.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "experiment/record_format.h"
#include "tests/program_fixture.h"
#include "tests/test_support.h"

// srcpsp-search run whole: its usage errors, the same rows for any threads,
// a reported policy read back by --evaluate-policy, shards, resume and the
// trace.

// ctest label threads: SearchProgram

namespace srcpsp {
namespace {

namespace fs = std::filesystem;

using testing::namedRows;
using testing::timelessRows;

// The body is empty because the class only gives the suite its name. The ctest label above refers
// to that name, so the two have to change together.
class SearchProgram : public testing::ProgramFolder {};

// Expected messages below spell this path out literally, so a change here has to be made in them
// too.
const std::string exampleOne = "projects/J30_1.RCP";

// Bad options and policies: one line naming them, exit 2, nothing written.
TEST_F(SearchProgram, UsageErrors) {
  // Each entry pairs a command line with a fragment its error must contain. Some cases rest on
  // values the command line leaves out: with --memory 1M the default of 1000000 runs is refused,
  // as 8 bytes a run make 8000000. Others fix which fault is reported first: (1 - 3) fails the
  // resource test when 1 is listed before 3, but with 3 listed first the list order is what gets
  // named.
  testing::expectUsageErrors(
      SRCPSP_SEARCH_BINARY, folder,
      {
          {{"--budget-evals", "0", "projects"}, "--budget-evals: expected a whole number from 1"},
          {{"--budget-evals", "-5", "projects"}, "found \"-5\""},
          {{"--budget-schedules", "0", "--fitness", "sim", "projects"},
           "--budget-schedules: expected"},
          {{"--time-limit", "0", "projects"}, "--time-limit: expected a number of seconds above 0"},
          {{"--time-limit", "-1", "projects"}, "found \"-1\""},
          {{"--time-limit", "2e9", "projects"}, "above 0 and at most 1000000000, found \"2e9\""},
          {{"--fitness", "noisy", "projects"},
           "--fitness: expected exact, sim or auto, found \"noisy\""},
          {{"--method", "annealing", "projects"},
           "--method: expected local, random or genetic, found \"annealing\""},
          {{"--runs-per-eval", "0", "projects"}, "--runs-per-eval: expected a whole number from 1"},
          {{"--budget-schedules", "5000", "projects"}, "it needs --fitness sim"},
          {{"--budget-schedules", "5000", "--fitness", "exact", "projects"},
           "it needs --fitness sim"},
          {{"--evaluate-policy", "0 1 2 x", exampleOne},
           "--evaluate-policy: expected an activity number or | before the pairs, found \"x\""},
          {{"--evaluate-policy", "0 1 2 3 4 5 6 6", exampleOne},
           "--evaluate-policy: the priority list names activity 6 twice"},
          {{"--evaluate-policy", "0 1 2 3 4 5 6", exampleOne}, "has 7 activities, the project 8"},
          {{"--evaluate-policy", "0 1 2 3 4 5 6 7 | (1 - 5)", exampleOne},
           "the pair (1 - 5) links activities by precedence (projects/J30_1.RCP)"},
          {{"--evaluate-policy", "0 1 2 3 4 5 6 7 | (1 - 3)", exampleOne},
           "the pair (1 - 3) fails the resource test"},
          {{"--evaluate-policy", "0 3 2 1 4 5 6 7 | (1 - 3)", exampleOne}, "has 3 ahead of 1"},
          {{"--evaluate-policy", "0 1 2 3 4 5 6 7", "projects"},
           "--evaluate-policy takes one project file, found 2"},
          {{"--evaluate-policy", "@missing.txt", exampleOne}, "missing.txt: cannot be read"},
          {{"--trace", "t.csv", "--out", "t.csv", "projects"},
           "--trace and --out name the same file"},
          {{"--bogus", "projects"}, "unknown option \"--bogus\""},
          {{"--budget-evals", "10"}, "expected project files or folders"},
          {{"--memory", "1M", "projects"}, "--runs 1000000 needs 8000000 bytes"},
          {{"--class", "xy", "projects"}, "--class: expected ss, rb, ab or pp, found \"xy\""},
          {{"--class", "ss", "--evaluate-policy", "rb: 0 1 2 3 4 5 6 7", exampleOne},
           "--class ss and --evaluate-policy of class rb"},
          {{"--evaluate-policy", "rb: 0 1 2 3 4 6 5 7 | (2 - 3)", exampleOne},
           "a policy of class rb has no pairs"},
          {{"--final", "exact,merged", "projects"},
           "--final: expected none or evaluations among exact, sim, pert and baseline, found "
           "\"merged\""},
          {{"--final", "sim,sim", "projects"}, "--final: sim is named twice"},
          {{"--final", "", "projects"}, "--final: expected none or evaluations"},
          {{"--final", "pert,baseline", "projects"}, "the baseline is evaluated by exact or sim"},
          {{"--durations", "lognormal:0", "projects"}, "--durations: duration law 'lognormal:0'"},
          {{"--durations", "uniform:0.6", exampleOne},
           "projects/J30_1.RCP: activity 1 (duration 3): the duration law uniform:0.6"},
          {{"--fitness", "exact", "--durations", "b1", "projects"},
           "--fitness exact: The chain cannot take the durations b1 (not Markovian)."},
      });
  // Help that was asked for is no error: it goes to standard output with status 0.
  const testing::Finished help = search({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage: srcpsp-search"), std::string::npos);
}

// With a seed and an evaluation or schedule budget a row is the same on 1
// and 8 threads, rows searched one at a time or side by side.
TEST_F(SearchProgram, SameRowsForOneAndEightThreads) {
  // Budgets are counted in evaluations or schedules, not seconds, since a time limit would let the
  // speed of the machine decide where a search stops. A setting that names a method must put
  // --method first, because the check of the method column looks at the first argument only.
  const std::vector<std::vector<std::string>> settings = {
      {"--fitness", "exact", "--budget-evals", "40"},
      {"--fitness", "sim", "--budget-schedules", "3000", "--runs-per-eval", "30"},
      {"--method", "random", "--budget-evals", "10", "--seed", "7"},
      {"--method", "genetic", "--fitness", "sim", "--budget-schedules", "3000"},
      {"--method", "genetic", "--class", "pp", "--fitness", "sim", "--budget-schedules", "6000"},
      {"--method", "genetic", "--fitness", "exact", "--budget-evals", "40"}};
  // Taken by value, as the loop appends the shared arguments to its own copy.
  for (std::vector<std::string> arguments : settings) {
    arguments.insert(arguments.end(), {"--runs", "2000", "projects"});
    std::vector<std::string> one = arguments, eight = arguments, inside = arguments;
    one.insert(one.end(), {"--threads", "1"});
    eight.insert(eight.end(), {"--threads", "8"});
    // With one row at a time the 8 threads can only share the work inside a single search, while
    // the run before may also spread them over rows.
    inside.insert(inside.end(), {"--threads", "8", "--rows-at-once", "1"});
    const testing::Finished a = search(one), b = search(eight), c = search(inside);
    ASSERT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(timelessRows(b.out), timelessRows(a.out)) << arguments[1];
    EXPECT_EQ(timelessRows(c.out), timelessRows(a.out)) << arguments[1];
    // One row for each of the two project files in the folder; this also keeps the comparisons
    // above from passing on empty output.
    EXPECT_EQ(namedRows(a.out).size(), 2u);
    // Settings that open with --fitness name no method and so expect the default, local.
    const std::string method = arguments[0] == "--method" ? arguments[1] : "local";
    for (const auto& row : namedRows(a.out)) EXPECT_EQ(row.at("method"), method);
  }
}

// The policy a row reports reads back through --evaluate-policy, with the
// same exact and simulated figures; with exact fitness the search's value
// is the exact mean reported.
TEST_F(SearchProgram, ReportedPolicyEvaluatesAlike) {
  const testing::Finished searched =
      search({"--fitness", "exact", "--budget-evals", "60", "--runs", "5000", exampleOne});
  ASSERT_EQ(searched.status, 0) << searched.err;
  const auto row = namedRows(searched.out).at(0);
  EXPECT_EQ(row.at("fitness"), "exact");
  // Compared as text, so both columns must also print the value in the same form.
  EXPECT_EQ(row.at("search_value"), row.at("exact_makespan"));
  // The temporary stream is destroyed at the end of this statement, which writes the file out
  // before the program reads it. The newline added here has to be accepted by the reader.
  std::ofstream(path("policy.txt")) << row.at("policy_text") << "\n";
  // The policy is given once inline and once through @, which reads it from a file. The explicit
  // std::string gives both list elements one type, which the braced list needs.
  for (const std::string& given : {row.at("policy_text"), std::string("@policy.txt")}) {
    // The number of runs must equal that of the search above, or the simulated columns would
    // differ.
    const testing::Finished checked =
        search({"--evaluate-policy", given, "--runs", "5000", exampleOne});
    ASSERT_EQ(checked.status, 0) << checked.err;
    const auto again = namedRows(checked.out).at(0);
    EXPECT_EQ(again.at("method"), "given");
    // A given policy is only evaluated, so no search evaluations are counted.
    EXPECT_EQ(again.at("evaluations"), "0");
    for (const char* column :
         {"policy_text", "fingerprint", "exact_makespan", "exact_sd", "sim_mean", "sim_ci_low",
          "sim_ci_high", "pert_makespan", "gap_cp", "baseline_exact_makespan", "baseline_sim_mean"})
      EXPECT_EQ(again.at(column), row.at(column)) << column;
  }
  // Converted to numbers because text would order them wrongly: as strings, "9" comes after "10".
  const double value = std::stod(row.at("exact_makespan"));
  EXPECT_LE(value, std::stod(row.at("baseline_exact_makespan")));
  EXPECT_GE(value, std::stod(row.at("pert_makespan")));
  EXPECT_GE(value, std::stod(row.at("critical_path")));
}

// Class rb searches lists alone: the row's policy names its class, has no
// pairs, and reads back with the same figures.
TEST_F(SearchProgram, ClassRbSearchesListsAlone) {
  const testing::Finished searched = search({"--class", "rb", "--fitness", "exact",
                                             "--budget-evals", "30", "--runs", "2000", exampleOne});
  ASSERT_EQ(searched.status, 0) << searched.err;
  const auto row = namedRows(searched.out).at(0);
  // rfind with start 0 can match at the very beginning only, so this tests for a prefix.
  EXPECT_EQ(row.at("policy_text").rfind("rb: ", 0), 0u) << row.at("policy_text");
  EXPECT_EQ(row.at("ss_pairs"), "0");
  // No --class is passed: the prefix in the policy text alone has to carry the class.
  const testing::Finished checked =
      search({"--evaluate-policy", row.at("policy_text"), "--runs", "2000", exampleOne});
  ASSERT_EQ(checked.status, 0) << checked.err;
  const auto again = namedRows(checked.out).at(0);
  for (const char* column : {"policy_text", "exact_makespan", "sim_mean"})
    EXPECT_EQ(again.at(column), row.at(column)) << column;
}

// An unreadable file is an error row; shards merge into the whole run; a
// resumed run adds nothing to a finished one; the trace holds each row's
// best values, never rising, step by step.
TEST_F(SearchProgram, ErrorRowsShardsResumeAndTrace) {
  const std::vector<std::string> common = {"--budget-evals", "20", "--runs", "1000"};
  // Puts the common options ahead of those given. The whole run and the shards must share budget
  // and runs, or their rows could not match after the merge.
  auto with = [&](std::vector<std::string> more) {
    more.insert(more.begin(), common.begin(), common.end());
    return more;
  };
  const testing::Finished whole =
      search(with({"--out", "whole.csv", "--trace", "trace.csv", "projects", "broken.rcp"}));
  // One unreadable file makes the status 1, yet the two good projects still get their rows, hence
  // three rows below.
  EXPECT_EQ(whole.status, 1);
  EXPECT_NE(whole.err.find("broken.rcp:5: expected successor"), std::string::npos) << whole.err;
  // Kept as a snapshot for the merge and for the check that later runs leave the file alone.
  const std::string wholeText = testing::readFile(path("whole.csv"));
  ASSERT_EQ(namedRows(wholeText).size(), 3u);

  // part[0] is the shard's digit, so "0/2" writes part0.csv and "1/2" writes part1.csv.
  for (const char* part : {"0/2", "1/2"})
    search(with({"--shard", part, "--out", std::string("part") + part[0] + ".csv", "projects",
                 "broken.rcp"}));
  EXPECT_EQ(search({"--merge", "merged.csv", "part0.csv", "part1.csv"}).status, 0);
  EXPECT_EQ(timelessRows(testing::readFile(path("merged.csv"))), timelessRows(wholeText));

  // Without --resume an existing output is refused. The broken project would give status 1 as
  // well, so the message is what tells the two apart.
  const testing::Finished again = search(with({"--out", "whole.csv", "projects", "broken.rcp"}));
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("the file exists"), std::string::npos);
  const testing::Finished resumed = search(
      with({"--out", "whole.csv", "--trace", "trace.csv", "--resume", "projects", "broken.rcp"}));
  EXPECT_EQ(resumed.status, 1);  // the error row stays an error
  // Compared in full rather than through timelessRows: a row searched again would probably show in
  // its times. It covers the refused run above as well.
  EXPECT_EQ(testing::readFile(path("whole.csv")), wholeText);

  // The header srcpsp-plot reads a trace by; each file's steps count from 0.
  const std::string traceText = testing::readFile(path("trace.csv"));
  EXPECT_EQ(
      testing::resultRows(traceText).columns,
      (std::vector<std::string>{"file", "step", "evaluations", "schedules", "seconds", "best"}));
  std::map<std::string, std::vector<double>> bests;
  for (const auto& point : namedRows(traceText)) {
    // The step must equal the number of points already held for its file. A file's first point
    // finds a new, empty vector, so it must be step 0, the next step 1; the value is therefore
    // added only after the check.
    EXPECT_EQ(std::stoul(point.at("step")), bests[point.at("file")].size());
    bests[point.at("file")].push_back(std::stod(point.at("best")));
  }
  // The unreadable project leaves no points in the trace, so two files remain out of three.
  ASSERT_EQ(bests.size(), 2u);
  for (const auto& [file, values] : bests) {
    EXPECT_FALSE(values.empty()) << file;
    // Sorted when read backwards means never rising forwards: 30, 28, 28 passes and 28, 30 fails.
    EXPECT_TRUE(std::is_sorted(values.rbegin(), values.rend())) << file;
  }
}

// --final chooses the final evaluations: those left out leave their columns
// empty, those named give the figures of the whole run.
// A project whose policy tables alone exceed --memory is an error row,
// refused before the search builds them (a chain of 3,000: about 22 MB).
TEST_F(SearchProgram, TablesBeyondTheMemoryAreAnErrorRow) {
  {
    // Activities are numbered from 1 here: the first has 2 as successor, the loop writes 2 to
    // 2999, each followed by the next, and the last line is activity 3000 with none. The enclosing
    // block closes the file before the program opens it.
    std::ofstream file(path("chain.rcp"));
    file << "3000 1\n5\n\n0 0 1 2\n";
    for (int a = 2; a < 3000; ++a) file << "2 1 1 " << a + 1 << "\n";
    file << "0 0 0\n";
  }
  // 100 runs need about 800 bytes at 8 a run, so the samples fit in 8M and the refusal can only
  // come from the tables.
  const testing::Finished run =
      search({"--memory", "8M", "--budget-evals", "5", "--runs", "100", "chain.rcp"});
  EXPECT_EQ(run.status, 1) << run.err;
  const auto row = namedRows(run.out).at(0);
  EXPECT_EQ(row.at("status"), "error");
  EXPECT_NE(row.at("message").find("the tables of its 3000 activities"), std::string::npos)
      << row.at("message");
}

// A run without --final supplies the reference figures, and each case repeats it with one list
// added.
TEST_F(SearchProgram, FinalEvaluationsAsChosen) {
  const std::vector<std::string> common = {"--budget-evals", "10", "--runs", "2000", exampleOne};
  std::vector<std::string> all = common;
  const auto whole = namedRows(search(all).out).at(0);
  // Derived columns follow their sources: gap_pert is blank without pert, and gap_cp is blank when
  // no evaluation is made. With sim left out, gap_cp must still equal that of the full run.
  const struct {
    const char* list;
    std::vector<const char*> kept, empty;
  } cases[] = {
      {"sim",
       {"sim_mean", "sim_ci_low"},
       {"exact_makespan", "pert_makespan", "baseline_sim_mean", "baseline_fingerprint",
        "gap_pert"}},
      {"exact,pert,baseline",
       {"exact_makespan", "pert_makespan", "baseline_exact_makespan", "baseline_fingerprint",
        "gap_cp", "gap_pert"},
       {"sim_mean", "baseline_sim_mean"}},
      {"none", {"search_value", "policy_text"}, {"exact_status", "sim_status", "gap_cp"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments = common;
    arguments.insert(arguments.end(), {"--final", c.list});
    const testing::Finished run = search(arguments);
    ASSERT_EQ(run.status, 0) << c.list << ": " << run.err;
    const auto row = namedRows(run.out).at(0);
    for (const char* column : c.kept) EXPECT_EQ(row.at(column), whole.at(column)) << c.list;
    // at() throws for an unknown column, so an evaluation left out must keep its column in the
    // header and blank only the value.
    for (const char* column : c.empty) EXPECT_EQ(row.at(column), "") << c.list << " " << column;
  }
}

// A chain the search saw overflow is not run again with the same limits:
// the random method's first policy is the baseline, whose chain overflows
// at 2 states a level; its figures are those of the chain run anew.
TEST_F(SearchProgram, OverflowMetInTheSearchNotRunAgain) {
  const std::vector<std::string> common = {"--method", "random",       "--budget-evals",
                                           "5",        "--max-states", "2",
                                           "--runs",   "1000",         exampleOne};
  // The first run leaves the fitness to the program, which tries the chain and meets the overflow
  // while searching. The second searches by simulation, so its chain is first run in the final
  // evaluation.
  std::vector<std::string> automatic = common, simulated = common;
  simulated.insert(simulated.end(), {"--fitness", "sim"});
  const auto met = namedRows(search(automatic).out).at(0);
  const auto anew = namedRows(search(simulated).out).at(0);
  // After the overflow the row reports the fitness the search fell back to.
  EXPECT_EQ(met.at("fitness"), "sim");
  EXPECT_EQ(met.at("baseline_exact_status"), "overflow");
  EXPECT_NE(met.at("message").find("(met in the search)"), std::string::npos) << met.at("message");
  EXPECT_EQ(anew.at("message").find("(met in the search)"), std::string::npos);
  // The figures carried over from the search must match those of the fresh chain, including how
  // far it got before the limit stopped it.
  for (const char* column : {"baseline_exact_status", "baseline_exact_levels",
                             "baseline_exact_largest_level", "baseline_exact_states"})
    EXPECT_EQ(met.at(column), anew.at(column)) << column;
}

}  // namespace
}  // namespace srcpsp
