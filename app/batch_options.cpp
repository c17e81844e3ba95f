/*
 * Turns the arguments of srcpsp-batch into a BatchCommand and holds its usage text. A table of
 * rules pairs option names with handlers that write a value into the command and return an empty
 * string, or else the message that refuses the value. parseBatchCommand runs the arguments through
 * that table first and then checks what depends on several options together. Policies given as
 * text are parsed here without a project; the check against a project travels in the settings as a
 * function, to be called once a project is known. A command whose error is set must not be run.
 */
#include "app/batch_options.h"

#include <algorithm>
#include <charconv>
#include <climits>

#include "app/command_line.h"
#include "experiment/answer_list.h"
#include "experiment/evaluator_table.h"
#include "experiment/result_file.h"
#include "experiment/safe_file.h"
#include "search/policy_text.h"

namespace srcpsp {
namespace {

// Bounds both the count of --policies and the number of texts --evaluate-policy may bring.
constexpr int mostPolicies = 1000000;

// Reads a comma-separated list by returning from inside an endless loop: with an empty string
// after the last name, or with a message at the first name that is unknown or repeated. For
// "sim,exact" the first pass takes "sim" up to the comma at 3 and goes on at 4; the second finds
// no comma, takes "exact" and returns.
std::string readEvaluators(std::string_view value, EvaluatorSet& evaluators) {
  // Every flag is cleared first, so the list replaces the defaults instead of adding to them, and
  // a flag found true below can only mean that the name came earlier in this list.
  evaluators =
      EvaluatorSet{.merged = false, .sim = false, .exact = false, .pert = false, .optimal = false};
  for (std::size_t at = 0;;) {
    const std::size_t comma = value.find(',', at);
    // Without a further comma, comma is npos and the length stays larger than what is left, so
    // substr takes the rest. at never exceeds the size: after a trailing comma it equals it, which
    // gives an empty name, not an exception.
    const std::string_view name = value.substr(at, comma - at);
    bool* chosen = nullptr;
    // The table's member pointer leads from a name to its flag in this set, so names are matched
    // against the same table that supplies the error message below.
    for (const EvaluatorEntry& e : evaluatorTable())
      if (name == e.name) chosen = &(evaluators.*e.selected);
    if (!chosen) return "expected evaluators among " + evaluatorNames() + ", found " + found(name);
    if (*chosen) return "the evaluator " + std::string(name) + " is named twice";
    *chosen = true;
    if (comma == std::string_view::npos) return {};
    at = comma + 1;
  }
}

// Parses one text and appends it to given, or returns the problem and leaves given as it was. The
// name goes before the problem only where it helps find the text, as with a line of a file; a
// policy typed on the command line gets the bare message.
std::string givenPolicy(std::string_view text, std::string name, std::vector<GivenPolicy>& given) {
  Candidate c;
  if (std::string problem = parsePolicyText(text, c); !problem.empty())
    return given.empty() && name == "the policy" ? problem : name + ": " + problem;
  // The text kept is written anew from the parsed candidate, not copied from the input. It must be
  // made before the next statement moves the candidate's lists away.
  std::string read = policyText(c);
  given.push_back({c.policyClass, std::move(c.priorityList), std::move(c.ssPairs),
                   std::move(c.arcs), std::move(read), std::move(name)});
  return {};
}

// A policy's text, or @FILE for a file of texts, one a line (blank lines
// left out).
std::string readGivenPolicies(std::string_view v, std::vector<GivenPolicy>& given) {
  // A non-empty list can stand for "option already seen" because a use that succeeds leaves at
  // least one policy behind; a file without any is refused at the end.
  if (!given.empty()) return "named twice: give several policies in a file (@FILE), one a line";
  if (v.empty() || v[0] != '@') return givenPolicy(v, "the policy", given);
  const std::string path(v.substr(1));
  std::string text;
  if (std::string problem = readRegularFile(path, maxRecordBytes, text); !problem.empty())
    return problem;
  std::size_t line = 0;
  for (std::size_t at = 0; at < text.size(); ++line) {
    // A last line without a newline ends at the end of the text; at then moves one past the size,
    // which ends the loop.
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view policy = std::string_view(text).substr(at, end - at);
    // Moved on before the blank-line test, since continue would otherwise read the same line again
    // forever.
    at = end + 1;
    if (policy.find_first_not_of(" \t\r") == std::string_view::npos) continue;
    const std::string name = path + " line " + std::to_string(line + 1);
    if (std::string problem = givenPolicy(policy, name, given); !problem.empty()) return problem;
  }
  if (given.empty()) return path + ": holds no policy: expected one policy text a line";
  return {};
}

// A given policy against a project: a permutation of its activities and
// one of its class.
std::string givenFault(const Project& project, const GivenPolicy& given) {
  // Parsing a text needs no project, so this part of the check waits until one is there. Candidate
  // is filled by position, and its order differs from that of GivenPolicy, where the class comes
  // first.
  return policyFault(buildSearchSpace(project),
                     Candidate{given.priorityList, given.ssPairs, given.policyClass, given.arcs});
}

// Builds the rules in two parts: the options of this program, then those runOptions supplies for
// any command type. The four handlers that shape drawn policies also set drawnGiven, because the
// value alone cannot show that an option was named: "--policies 1" equals the default and still
// conflicts with --evaluate-policy.
std::vector<OptionRule<BatchCommand>> batchOptions() {
  using V = std::string_view;
  std::vector<OptionRule<BatchCommand>> rules = {
      {"--switching", true, false,
       [](BatchCommand& c, V v) {
         c.drawnGiven = true;
         return parseAnswerList(v, c.settings.grid.switching);
       }},
      {"--pairs", true, false,
       [](BatchCommand& c, V v) {
         c.drawnGiven = true;
         return parseAnswerList(v, c.settings.grid.pairs);
       }},
      {"--policies", true, false,
       [](BatchCommand& c, V v) {
         c.drawnGiven = true;
         return readWhole(v, 1, mostPolicies, c.settings.grid.policies);
       }},
      {"--class", true, false,
       [](BatchCommand& c, V v) {
         c.drawnGiven = true;
         return classNamed(v, c.settings.policyClass)
                    ? std::string()
                    : "expected ss, rb, ab or pp, found " + found(v);
       }},
      {"--evaluate-policy", true, false,
       [](BatchCommand& c, V v) { return readGivenPolicies(v, c.settings.given); }},
      {"--seed", true, false, [](BatchCommand& c, V v) { return readSeed(v, c.settings.seed); }},
      {"--evaluate", true, false,
       [](BatchCommand& c, V v) { return readEvaluators(v, c.settings.evaluators); }},
      {"--runs", true, false,
       [](BatchCommand& c, V v) { return readWhole(v, 1, INT_MAX, c.settings.runs); }},
      {"--max-states", true, false,
       [](BatchCommand& c, V v) {
         // Records that the limit was named, which the number itself cannot tell when it equals a
         // default.
         c.settings.maxStatesGiven = true;
         return readWhole(v, 1, INT_MAX, c.settings.maxStates);
       }},
      {"--optimal-policy", true, false,
       [](BatchCommand& c, V v) { return readFolder(v, c.settings.optimalPolicy); }},
      {"--durations", true, false,
       [](BatchCommand& c, V v) { return readDurations(v, c.settings.durations); }},
      {"--figures", true, false,
       [](BatchCommand& c, V v) { return readFolder(v, c.settings.figures); }},
  };
  for (const OptionRule<BatchCommand>& rule : runOptions<BatchCommand>()) rules.push_back(rule);
  return rules;
}

}  // namespace

BatchCommand parseBatchCommand(const std::vector<std::string_view>& arguments) {
  // Built at the first call and kept for the life of the program, so references to the rules stay
  // valid after parsing.
  static const std::vector<OptionRule<BatchCommand>> rules = batchOptions();
  BatchCommand command = parseRunCommand(rules, arguments);
  std::vector<GivenPolicy>& given = command.settings.given;
  // An error already found is kept as it is, and help, merging and runs of drawn policies need
  // none of the checks below. givenFault is therefore set here only when policies were given.
  if (command.help || !command.error.empty() || command.merge || given.empty()) return command;
  if (command.drawnGiven)
    command.error =
        "--evaluate-policy evaluates the policies given: --switching, --pairs, --policies and "
        "--class draw others";
  // Checked here because the texts of a file are counted only after all are read: 1000000 pass,
  // 1000001 are refused.
  if (given.size() > static_cast<std::size_t>(mostPolicies))
    command.error = "--evaluate-policy: " + std::to_string(given.size()) +
                    " policies, more than the " + std::to_string(mostPolicies) + " a run takes";
  // The policy count follows the list, so that policy k can be the k-th given: three texts make it
  // 3, for k from 0 to 2. The narrowing to int loses nothing for a list within the limit above.
  command.settings.grid.policies = static_cast<int>(given.size());
  command.settings.givenFault = givenFault;
  return command;
}

std::string batchUsage() {
  // Adjacent literals join before the first plus, and the conversion to std::string is what lets
  // the pieces be added. Defaults and limits are written out as plain text, so a change to one in
  // the code needs the same change here.
  return "usage: srcpsp-batch [options] FILE_OR_FOLDER...\n"
         "       srcpsp-batch --merge OUT FILE... [--force]\n"
         "\n"
         "Evaluates the dialogue's policies, and further ones from reproducible streams, for many\n"
         "projects and answers at once: one result row per file, answer pair and policy. Files "
         "are\n"
         "Patterson files (.RCP, .rcp or any other name) or PSPLIB .sm files; a folder stands for\n"
         "its .rcp, .RCP and .sm files in name order, numbers compared as numbers.\n"
         "\n"
         "  --switching LIST    switching answers (default 0.5)\n"
         "  --pairs LIST        pair answers (default 0.5)\n"
         "                      LIST: numbers from 0 to 1 and ranges FROM:TO:STEP, "
         "comma-separated\n"
         "  --policies R        policies 0..R-1 per answer pair (default 1); policy 0 is the\n"
         "                      dialogue's, the others come from streams of --seed\n"
         "  --seed S            seed of the streams, 0 to 2^64-1 (default 1)\n"
         "  --class ss|rb|ab|pp the class the drawn policies are evaluated in: ss as drawn\n"
         "                      (default); rb their lists alone, ab their lists made\n"
         "                      precedence feasible, pp their lists without arcs\n"
         "  --evaluate-policy TEXT  evaluate this policy instead of drawn ones, written as\n"
         "                      srcpsp-search prints it (its class first: \"rb: 0 2 1 3\"; none\n"
         "                      is ss); @FILE: the policies of FILE, one a line, policy k the\n"
         "                      k-th; each must be one of every file's project\n"
         "  --evaluate LIST     of merged (the dialogue's chain, states merged by finished set),\n"
         "                      sim (the simulation), exact (the chain without merging: the\n"
         "                      policy's true mean and standard deviation), pert (the\n"
         "                      ample-resources bound) and optimal (the least expected makespan\n"
         "                      of any policy deciding at completions, once per file, bounded\n"
         "                      by --memory: docs/optimal.md); default merged,sim\n"
         "  --runs N            simulated runs per row (default 1000000)\n"
         "  --durations LAW     the law of every activity's duration, its mean the file's\n"
         "                      duration d: u1, u2, exp (default), b1, b2, erlang:K,\n"
         "                      gamma:CV, lognormal:CV, uniform:CV (docs/durations.md); under\n"
         "                      a law other than exp the simulation draws from the row's\n"
         "                      stream (policy 0 too) and the chains that cannot take the law\n"
         "                      report not-markovian\n"
         "  --max-states N      states per level of every chain (default: 100000 for merged;\n"
         "                      exact and pert are bounded by --memory alone)\n"
         "  --memory SIZE       memory for the stores of all workers, bytes or with K/M/G/T\n"
         "                      (default: 7/8 of what the process may take, MemAvailable or\n"
         "                      its control group's limit)\n"
         "  --spill DIR         the level being expanded of exact, pert and the compact merged\n"
         "                      chain read back from a file in DIR, only the level being\n"
         "                      filled held in memory: the same figures within less memory\n"
         "                      (the file is removed at once; a failed write or read is the\n"
         "                      chain's status spill-failed, the row an error)\n"
         "  --threads N         threads (default: the cores this process may use)\n"
         "  --rows-at-once N    rows evaluated at the same time (default: --threads, fewer where\n"
         "                      --memory would not hold them); the others' threads help them,\n"
         "                      and each takes its share of --memory; a row whose chain\n"
         "                      overflows its share runs again alone with the whole of it\n"
         "  --out FILE          the result file (default: standard output)\n"
         "  --format csv|jsonl  (default csv)\n"
         "  --optimal-policy DIR  each file's optimal decisions into DIR/NAME.optimal (with\n"
         "                      optimal among --evaluate)\n"
         "  --figures DIR       per row its makespan distribution and the Gantt chart of its\n"
         "                      policy, drawn by srcpsp-plot into DIR (docs/figures.md); an\n"
         "                      earlier run's figures there need --force or --resume\n"
         "  --resume            skip the rows already in --out (its settings must be this run's)\n"
         "  --force             overwrite an existing --out (or --figures files)\n"
         "  --shard K/N         run only part K of N (0 <= K < N) of the rows\n"
         "  --progress S        a plain progress line every S seconds, for logs (default: the\n"
         "                      line redrawn in place, on a terminal only)\n"
         "  --quiet             no progress line\n"
         "  --merge OUT         merge result files into OUT, sorted by file, answers and policy\n"
         "  --help, -h          print this text\n"
         "  --version           print the version and the commit it was built from\n"
         "\n" +
         std::string(runEndingHelp) +
         "The result file starts with the settings of its rows (a # line in CSV, in the header\n"
         "in JSON lines) and is locked while a run writes it. Outputs and the files read must\n"
         "be regular files (links are followed; devices and FIFOs are refused).\n"
         "\n"
         "Exit status: 0 when every row is ok, 1 when a row is an error or the output fails,\n"
         "2 on wrong usage, 130 when interrupted (Ctrl-C; the rows written are whole).\n";
}

}  // namespace srcpsp
