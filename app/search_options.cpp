/*
 * Builds the search program's settings from its command line. A table of rules ties each option to
 * a small function that stores its value, and parseRunCommand walks the arguments through that
 * table and checks what is common to the row programs. parseSearchCommand then checks how the
 * search's own options fit together, which has to wait until the whole line is read, as options
 * may come in any order. A fault ends up as text in the command's error, and the first one found
 * is the one reported.
 */
#include "app/search_options.h"

#include <climits>

#include "app/command_line.h"
#include "experiment/result_file.h"
#include "experiment/safe_file.h"
#include "search/policy_text.h"

namespace srcpsp {
namespace {

// Bounds both --budget-evals and --budget-schedules; it is past the range of a 32-bit int, hence
// readCount and not readWhole.
constexpr long long mostBudget = 1000000000000LL;

std::string readFitness(std::string_view v, SearchRowSettings& row) {
  if (v != "exact" && v != "sim" && v != "auto")
    return "expected exact, sim or auto, found " + found(v);
  // auto is a flag beside the kind, with exact as the kind stored under it. Both are written each
  // time, so in "--fitness auto --fitness sim" the later option wins and clears the flag.
  row.automaticFitness = v == "auto";
  row.fitness = v == "sim" ? FitnessKind::simulated : FitnessKind::exact;
  return {};
}

std::string readMethod(std::string_view v, SearchRowSettings& row) {
  if (v != "local" && v != "random" && v != "genetic")
    return "expected local, random or genetic, found " + found(v);
  // The last branch can only be local, since other names were refused above; a new method needs
  // its name in the test and a branch here.
  row.method = v == "random"    ? SearchMethod::random
               : v == "genetic" ? SearchMethod::genetic
                                : SearchMethod::localSearch;
  return {};
}

std::string readSeconds(std::string_view v, double& seconds) {
  double parsed = 0.0;
  // Written as a negated comparison so that a value which is not a number would be refused along
  // with zero and negatives.
  if (parseDecimalNumber(v, parsed) != NumberText::valid || !(parsed > 0.0) || parsed > 1e9)
    return "expected a number of seconds above 0 and at most 1000000000, found " + found(v);
  seconds = parsed;
  return {};
}

// The final evaluations: exact, sim, pert and baseline, or none.
std::string readFinal(std::string_view value, SearchRowSettings& row) {
  // Everything is cleared first, so the list replaces the defaults instead of adding to them, and
  // a second --final replaces the first. With "none" the cleared state is the result.
  row.final = EvaluatorSet{.merged = false, .sim = false, .exact = false, .pert = false};
  row.baseline = false;
  if (value == "none") return {};
  for (std::size_t at = 0;;) {
    // Without a further comma, find gives npos and the length comma - at is far too large, which
    // substr cuts to the end of the value. "exact,sim" gives exact with at 0 and sim with at 6.
    const std::size_t comma = value.find(',', at);
    const std::string_view name = value.substr(at, comma - at);
    bool* chosen = name == "exact"      ? &row.final.exact
                   : name == "sim"      ? &row.final.sim
                   : name == "pert"     ? &row.final.pert
                   : name == "baseline" ? &row.baseline
                                        : nullptr;
    // An empty name ends here too: "exact," leaves nothing after the comma and is refused as
    // "found nothing".
    if (!chosen)
      return "expected none or evaluations among exact, sim, pert and baseline, found " +
             found(name);
    // The flags were cleared above, so one already set was named earlier in this same list.
    if (*chosen) return std::string(name) + " is named twice";
    *chosen = true;
    if (comma == std::string_view::npos) return {};
    at = comma + 1;
  }
}

// The policy's text, or @FILE for the text in a file.
std::string readPolicy(std::string_view v, SearchRowSettings& row) {
  std::string text(v);
  if (!v.empty() && v[0] == '@') {
    const std::string path(v.substr(1));
    // The file's text replaces the "@FILE" text and then takes the same path through the parser as
    // a policy typed on the command line.
    if (std::string problem = readRegularFile(path, maxRecordBytes, text); !problem.empty())
      return problem;
    // A file of blanks alone is caught here so that the message can name the file and say what
    // belongs in it.
    if (text.find_first_not_of(" \t\r\n") == std::string::npos)
      return path + ": is empty: expected a policy (a priority list, then | and the pairs)";
  }
  Candidate candidate;
  const std::string problem = parsePolicyText(text, candidate);
  // The row gets a policy only when the whole text parsed. Later code tests row.policy to tell
  // whether one was given.
  if (problem.empty()) row.policy = std::move(candidate);
  return problem;
}

std::vector<OptionRule<SearchCommand>> searchOptions() {
  using V = std::string_view;
  using C = SearchCommand;
  // Each rule holds the name, whether it takes a value, whether it may stand beside --merge, and
  // the function that stores it. The search's own options all have false for --merge, so "--merge
  // OUT --seed 1 a.csv" is answered by "--merge takes no --seed".
  std::vector<OptionRule<C>> rules = {
      {"--fitness", true, false, [](C& c, V v) { return readFitness(v, c.settings.row); }},
      {"--runs-per-eval", true, false,
       [](C& c, V v) { return readWhole(v, 1, INT_MAX, c.settings.row.runsPerEvaluation); }},
      {"--budget-evals", true, false,
       [](C& c, V v) { return readCount(v, 1, mostBudget, c.settings.row.budget.evaluations); }},
      {"--budget-schedules", true, false,
       [](C& c, V v) { return readCount(v, 1, mostBudget, c.settings.row.budget.schedules); }},
      {"--time-limit", true, false,
       [](C& c, V v) { return readSeconds(v, c.settings.row.budget.seconds); }},
      {"--method", true, false, [](C& c, V v) { return readMethod(v, c.settings.row); }},
      {"--seed", true, false, [](C& c, V v) { return readSeed(v, c.settings.row.seed); }},
      {"--runs", true, false,
       [](C& c, V v) { return readWhole(v, 1, INT_MAX, c.settings.row.runs); }},
      {"--max-states", true, false,
       [](C& c, V v) {
         // readCount fills a long long, so the count goes through a local. A refused value stores
         // 0 in maxStates, which does not matter as the problem returned ends the parse.
         long long states = 0;
         std::string problem = readCount(v, 1, mostChainStates, states);
         c.settings.row.maxStates = states;
         return problem;
       }},
      {"--trace", true, false,
       [](C& c, V v) {
         c.settings.trace = v;
         return v.empty() ? std::string("expected a file name, found nothing") : std::string();
       }},
      {"--optimal", false, false,
       [](C& c, V) { return c.settings.row.optimal = true, std::string(); }},
      {"--evaluate-policy", true, false, [](C& c, V v) { return readPolicy(v, c.settings.row); }},
      {"--class", true, false,
       [](C& c, V v) {
         // Remembered apart from the class itself, because the class has a value even when the
         // option is not given; checkSearch and parseSearchCommand need to know which it was.
         c.classGiven = true;
         return classNamed(v, c.settings.row.policyClass)
                    ? std::string()
                    : "expected ss, rb, ab or pp, found " + found(v);
       }},
      {"--final", true, false, [](C& c, V v) { return readFinal(v, c.settings.row); }},
      {"--durations", true, false,
       [](C& c, V v) { return readDurations(v, c.settings.row.durations); }},
  };
  // The common options come last, and findOption returns the first match, so an option of the
  // search would hide a common one of the same name.
  for (const OptionRule<C>& rule : runOptions<C>()) rules.push_back(rule);
  return rules;
}

std::string checkSearch(const SearchCommand& c) {
  const SearchRowSettings& row = c.settings.row;
  // auto is refused as well, even where it would end up simulating, because that is not yet known
  // here.
  if (row.budget.schedules > 0 && (row.automaticFitness || row.fitness != FitnessKind::simulated))
    return "--budget-schedules counts simulated runs: it needs --fitness sim";
  // Giving both is fine when they agree: --class rb with a policy starting "rb:" passes, with one
  // of class pp it does not.
  if (row.policy && c.classGiven && row.policy->policyClass != row.policyClass)
    return "--class " + std::string(className(row.policyClass)) +
           " and --evaluate-policy of class " + std::string(className(row.policy->policyClass));
  // The baseline has no evaluator of its own, so "--final baseline" and "--final pert,baseline"
  // are refused, while "--final sim,baseline" passes.
  if (row.baseline && !row.final.exact && !row.final.sim)
    return "--final: the baseline is evaluated by exact or sim: name one of them";
  // The test for an empty trace is needed: with neither option given both names are empty and
  // would compare equal.
  if (!c.settings.trace.empty() && c.settings.trace == c.settings.run.out)
    return "--trace and --out name the same file";
  return {};
}

}  // namespace

SearchCommand parseSearchCommand(const std::vector<std::string_view>& arguments) {
  // Built on the first call and kept for later ones.
  static const std::vector<OptionRule<SearchCommand>> rules = searchOptions();
  SearchCommand command = parseRunCommand(rules, arguments);
  // These commands never reach a search: help is printed, an error is reported as it stands, and a
  // merge has no row settings to check. Going on after an error would let checkSearch overwrite
  // its message.
  if (command.help || !command.error.empty() || command.merge) return command;
  command.error = checkSearch(command);
  // The settings line names the class of the policy given.
  SearchRowSettings& row = command.settings.row;
  // With --class given there is nothing to copy, since checkSearch has already made sure that the
  // two classes are equal.
  if (command.error.empty() && row.policy && !command.classGiven)
    row.policyClass = row.policy->policyClass;
  return command;
}

// The options, ranges and defaults in this text are written by hand, so a change to a rule above
// or to a default has to be made here too. The std::string around runEndingHelp is what allows the
// + on both sides, as two plain character pointers cannot be added. main builds the text at every
// start, whether or not --help is given.
std::string searchUsage() {
  return "usage: srcpsp-search [options] FILE_OR_FOLDER...\n"
         "       srcpsp-search --merge OUT FILE... [--force]\n"
         "\n"
         "Searches each project for a good policy of the dialogue's class (a priority list and\n"
         "SS pairs under the pair rules; or another --class) and evaluates the best\n"
         "afresh: the exact chain where it fits, new simulated runs, the ample-resources bound,\n"
         "and policy 0 at 0.5/0.5 beside it.\n"
         "One result row per project file; files and folders as srcpsp-batch takes them.\n"
         "\n"
         "  --method local|random|genetic  iterated local search from list rules (default),\n"
         "                          the batch's random policies 0, 1, 2, ... at 0.5/0.5, or a\n"
         "                          genetic algorithm over lists, its best judged again on\n"
         "                          more runs, then its pairs (ss) or arcs (pp)\n"
         "                          (docs/search.md); every method searches every class\n"
         "  --class ss|rb|ab|pp     the policies searched: ss, a list and SS pairs (default);\n"
         "                          rb, the list alone under the start rule; ab, the list\n"
         "                          started in its order (a decision stops at the first\n"
         "                          activity that cannot start); pp, added precedence arcs\n"
         "                          between activities whose joint demand exceeds a resource,\n"
         "                          then the list under the start rule\n"
         "  --fitness exact|sim|auto  judge candidates by the exact chain, or by the mean of\n"
         "                          --runs-per-eval simulated runs, the same runs for every\n"
         "                          candidate; auto (default): exact where the first chain fits\n"
         "  --runs-per-eval M       runs per simulated evaluation (default 100)\n"
         "  --durations LAW         the law of every activity's duration, its mean the file's\n"
         "                          duration: u1, u2, exp (default), b1, b2, erlang:K,\n"
         "                          gamma:CV, lognormal:CV, uniform:CV (docs/durations.md), for\n"
         "                          the search and the final evaluations; auto then simulates\n"
         "                          where the exact chain cannot take the law, whose chains\n"
         "                          report not-markovian\n"
         "  --budget-evals N        stop after N evaluations\n"
         "  --budget-schedules N    stop after N simulated runs of the search (--fitness sim)\n"
         "  --time-limit S          stop the search after S seconds (not reproducible)\n"
         "                          (the first bound reached ends it; default 1000 evaluations)\n"
         "  --seed S                seed of the search's streams and of the random policies\n"
         "  --runs N                simulated runs of the final evaluations (default 1000000)\n"
         "  --final LIST            the final evaluations, among exact, sim, pert (of the policy\n"
         "                          found) and baseline (policy 0 by the exact and sim named),\n"
         "                          or none (default exact,sim,pert,baseline); the columns of\n"
         "                          those left out stay empty\n"
         "  --max-states N          states per level of every chain (default: --memory alone)\n"
         "  --evaluate-policy TEXT  evaluate this policy of the one project file given instead\n"
         "                          of searching: \"0 5 4 3 2 7 1 6 | (1 - 6)\", \"rb: 0 2 1 3\",\n"
         "                          \"pp: 0 2 1 3 | (2 -> 1)\" (a class before a colon, ss\n"
         "                          without one), or @FILE\n"
         "  --optimal               the project's optimum over every policy deciding at\n"
         "                          completions beside the policy: optimal_* columns and\n"
         "                          gap_optimal, baseline_gap_optimal (docs/optimal.md)\n"
         "  --trace FILE            the best value after each batch of evaluations, per row\n"
         "  --memory SIZE           memory for all rows, bytes or with K/M/G/T (default: 7/8 of\n"
         "                          what the process may take, MemAvailable or its control\n"
         "                          group's limit); a row whose final chains overflow its\n"
         "                          share runs again alone with the whole of it\n"
         "  --spill DIR             the final chains' level being expanded read from a file in\n"
         "                          DIR, not held in memory (the same figures; the file is\n"
         "                          removed at once, a failed write is spill-failed)\n"
         "  --threads N             threads (default: the cores this process may use)\n"
         "  --rows-at-once N        rows searched at the same time (default: --threads)\n"
         "  --out FILE              the result file (default: standard output)\n"
         "  --format csv|jsonl      (default csv)\n"
         "  --resume                skip the rows already in --out (the same settings)\n"
         "  --force                 overwrite an existing --out or --trace\n"
         "  --shard K/N             run only part K of N (0 <= K < N) of the rows\n"
         "  --progress S            a plain progress line every S seconds, for logs (default:\n"
         "                          the line redrawn in place, on a terminal only)\n"
         "  --quiet                 no progress line\n"
         "  --merge OUT             merge result files into OUT, sorted by file\n"
         "  --help, -h              print this text\n"
         "  --version               print the version and the commit it was built from\n"
         "\n" +
         std::string(runEndingHelp) +
         "The result file and the trace start with the settings of their rows and are locked\n"
         "while a run writes them; outputs and files read must be regular files.\n"
         "\n"
         "Exit status: 0 when every row is ok, 1 when a row is an error or the output fails,\n"
         "2 on wrong usage, 130 when interrupted (Ctrl-C; the rows written are whole).\n";
}

}  // namespace srcpsp
