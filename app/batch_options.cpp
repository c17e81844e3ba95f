#include "app/batch_options.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <climits>

#include "experiment/answer_list.h"
#include "parallel/worker_count.h"
#include "project/number_text.h"

namespace srcpsp {
namespace {

constexpr int mostPolicies = 1000000;
constexpr int mostThreads = 4096;

std::string found(std::string_view value) { return value.empty() ? "nothing" : quotedToken(value); }

std::string readWhole(std::string_view value, int low, int high, int& target) {
  int parsed = 0;
  if (parseWholeNumber(value, parsed) == NumberText::valid && parsed >= low && parsed <= high) {
    target = parsed;
    return {};
  }
  return "expected a whole number from " + std::to_string(low) + " to " + std::to_string(high) +
         ", found " + found(value);
}

bool readUnsigned(std::string_view value, std::uint64_t& target) {
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), target);
  return !value.empty() && error == std::errc() && end == value.data() + value.size();
}

std::string readSize(std::string_view value, std::uint64_t& target) {
  const std::string expected =
      "expected a size in bytes, or with K, M, G or T, found " + found(value);
  int shift = 0;
  if (!value.empty()) {
    const std::size_t unit =
        std::string_view("KMGT").find(static_cast<char>(std::toupper(value.back())));
    if (unit != std::string_view::npos)
      shift = 10 * static_cast<int>(unit + 1), value.remove_suffix(1);
  }
  std::uint64_t number = 0;
  if (!readUnsigned(value, number) || number == 0 || number > (UINT64_MAX >> shift))
    return expected;
  target = number << shift;
  return {};
}

std::string readShard(std::string_view value, BatchSettings& s) {
  const std::size_t slash = value.find('/');
  int part = 0, count = 0;
  const bool read = slash != std::string_view::npos &&
                    parseWholeNumber(value.substr(0, slash), part) == NumberText::valid &&
                    parseWholeNumber(value.substr(slash + 1), count) == NumberText::valid;
  if (!read || count < 1 || part < 0 || part >= count)
    return "expected K/N with 0 <= K < N, found " + found(value);
  s.shard = part, s.shardCount = count;
  return {};
}

std::string readEvaluators(std::string_view value, EvaluatorSet& evaluators) {
  evaluators = EvaluatorSet{false, false, false, false};
  for (std::size_t at = 0;;) {
    const std::size_t comma = value.find(',', at);
    const std::string_view name = value.substr(at, comma - at);
    bool* chosen = name == "merged"  ? &evaluators.merged
                   : name == "sim"   ? &evaluators.sim
                   : name == "exact" ? &evaluators.exact
                   : name == "pert"  ? &evaluators.pert
                                     : nullptr;
    if (!chosen)
      return "expected evaluators among merged, sim, exact and pert, found " + found(name);
    if (*chosen) return "the evaluator " + std::string(name) + " is named twice";
    *chosen = true;
    if (comma == std::string_view::npos) return {};
    at = comma + 1;
  }
}

using Apply = std::string (*)(BatchCommand&, std::string_view);

struct OptionSpec {
  std::string_view name;
  bool takesValue;
  bool withMerge;  // allowed with --merge
  Apply apply;
};

const OptionSpec options[] = {
    {"--switching", true, false,
     [](BatchCommand& c, std::string_view v) {
       return parseAnswerList(v, c.settings.grid.switching);
     }},
    {"--pairs", true, false,
     [](BatchCommand& c, std::string_view v) { return parseAnswerList(v, c.settings.grid.pairs); }},
    {"--policies", true, false,
     [](BatchCommand& c, std::string_view v) {
       return readWhole(v, 1, mostPolicies, c.settings.grid.policies);
     }},
    {"--seed", true, false,
     [](BatchCommand& c, std::string_view v) {
       return readUnsigned(v, c.settings.seed)
                  ? std::string()
                  : "expected a whole number from 0 to 18446744073709551615, found " + found(v);
     }},
    {"--evaluate", true, false,
     [](BatchCommand& c, std::string_view v) { return readEvaluators(v, c.settings.evaluators); }},
    {"--runs", true, false,
     [](BatchCommand& c, std::string_view v) { return readWhole(v, 1, INT_MAX, c.settings.runs); }},
    {"--max-states", true, false,
     [](BatchCommand& c, std::string_view v) {
       c.settings.maxStatesGiven = true;
       return readWhole(v, 1, INT_MAX, c.settings.maxStates);
     }},
    {"--memory", true, false,
     [](BatchCommand& c, std::string_view v) { return readSize(v, c.settings.memory); }},
    {"--rows-at-once", true, false,
     [](BatchCommand& c, std::string_view v) {
       return readWhole(v, 1, mostThreads, c.settings.rowsAtOnce);
     }},
    {"--threads", true, false,
     [](BatchCommand& c, std::string_view v) {
       return readWhole(v, 1, mostThreads, c.settings.threads);
     }},
    {"--out", true, false,
     [](BatchCommand& c, std::string_view v) {
       c.settings.out = v;
       return v.empty() ? std::string("expected a file name, found nothing") : std::string();
     }},
    {"--figures", true, false,
     [](BatchCommand& c, std::string_view v) {
       c.settings.figures = v;
       return v.empty() ? std::string("expected a folder, found nothing") : std::string();
     }},
    {"--format", true, false,
     [](BatchCommand& c, std::string_view v) {
       if (v != "csv" && v != "jsonl") return "expected csv or jsonl, found " + found(v);
       c.settings.format = v == "csv" ? Format::csv : Format::jsonl;
       return std::string();
     }},
    {"--resume", false, false,
     [](BatchCommand& c, std::string_view) { return c.settings.resume = true, std::string(); }},
    {"--force", false, true,
     [](BatchCommand& c, std::string_view) { return c.settings.force = true, std::string(); }},
    {"--shard", true, false,
     [](BatchCommand& c, std::string_view v) { return readShard(v, c.settings); }},
    {"--quiet", false, true,
     [](BatchCommand& c, std::string_view) { return c.quiet = true, std::string(); }},
    {"--help", false, true,
     [](BatchCommand& c, std::string_view) { return c.help = true, std::string(); }},
    {"--merge", true, true,
     [](BatchCommand& c, std::string_view v) {
       c.merge = true, c.mergeOut = v;
       return v.empty() ? std::string("expected the merged file's name, found nothing")
                        : std::string();
     }},
};

const OptionSpec* findOption(std::string_view name) {
  for (const OptionSpec& spec : options)
    if (spec.name == name) return &spec;
  return nullptr;
}

std::uint64_t defaultMemory() {
  const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGE_SIZE);
  const std::uint64_t physical =
      pages > 0 && pageSize > 0 ? static_cast<std::uint64_t>(pages) * pageSize : 1ull << 32;
  return physical / 5 * 4;
}

// One option at arguments[at]; at is left on its value when it takes one.
std::string readOption(BatchCommand& command, const std::vector<std::string_view>& arguments,
                       std::size_t& at, std::vector<const OptionSpec*>& given) {
  std::string_view name = arguments[at], value;
  const std::size_t equals = name.find('=');
  if (equals != std::string_view::npos)
    value = name.substr(equals + 1), name = name.substr(0, equals);
  const OptionSpec* spec = findOption(name);
  if (!spec) return "unknown option " + quotedToken(name);
  if (!spec->takesValue && equals != std::string_view::npos)
    return std::string(name) + " takes no value";
  if (spec->takesValue && equals == std::string_view::npos) {
    if (at + 1 >= arguments.size()) return std::string(name) + " needs a value";
    value = arguments[++at];
  }
  given.push_back(spec);
  const std::string problem = spec->apply(command, value);
  return problem.empty() ? problem : std::string(name) + ": " + problem;
}

std::string checkCombination(BatchCommand& command, const std::vector<std::string>& files,
                             const std::vector<const OptionSpec*>& given) {
  if (command.merge) {
    for (const OptionSpec* spec : given)
      if (!spec->withMerge) return "--merge takes no " + std::string(spec->name);
    if (files.empty()) return "--merge needs the files to merge";
    command.mergeFiles = files;
    return {};
  }
  if (files.empty()) return "expected project files or folders";
  if (command.settings.resume && command.settings.out.empty()) return "--resume needs --out";
  command.settings.inputs = files;
  return {};
}

}  // namespace

BatchCommand parseBatchCommand(const std::vector<std::string_view>& arguments) {
  BatchCommand command;
  command.settings.memory = defaultMemory();
  command.settings.threads = std::min(hardwareWorkers(), mostThreads);
  std::vector<std::string> files;
  std::vector<const OptionSpec*> given;
  bool optionsEnded = false;
  for (std::size_t at = 0; at < arguments.size() && command.error.empty(); ++at) {
    const std::string_view argument = arguments[at];
    if (!optionsEnded && argument == "--")
      optionsEnded = true;
    else if (optionsEnded || argument.size() < 2 || argument[0] != '-')
      files.emplace_back(argument);
    else
      command.error = readOption(command, arguments, at, given);
  }
  if (command.help || !command.error.empty()) return command;
  command.error = checkCombination(command, files, given);
  return command;
}

std::string batchUsage() {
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
         "  --evaluate LIST     of merged (the dialogue's chain, states merged by finished set),\n"
         "                      sim (the simulation), exact (the chain without merging: the\n"
         "                      policy's true mean and standard deviation) and pert (the\n"
         "                      ample-resources bound); default merged,sim\n"
         "  --runs N            simulated runs per row (default 1000000)\n"
         "  --max-states N      states per level of every chain (default: 100000 for merged;\n"
         "                      exact and pert are bounded by --memory alone)\n"
         "  --memory SIZE       memory for the stores of all workers, bytes or with K/M/G/T\n"
         "                      (default 80% of the physical memory)\n"
         "  --threads N         threads (default: the cores this process may use)\n"
         "  --rows-at-once N    rows evaluated at the same time (default: --threads, fewer where\n"
         "                      --memory would not hold them); the others' threads help them,\n"
         "                      and each takes its share of --memory\n"
         "  --out FILE          the result file (default: standard output)\n"
         "  --format csv|jsonl  (default csv)\n"
         "  --figures DIR       per row its makespan distribution and the Gantt chart of its\n"
         "                      policy, drawn by srcpsp-plot into DIR (docs/figures.md)\n"
         "  --resume            skip the rows already in --out\n"
         "  --force             overwrite an existing --out\n"
         "  --shard K/N         run only part K of N (0 <= K < N) of the rows\n"
         "  --quiet             no progress line\n"
         "  --merge OUT         merge result files into OUT, sorted by file, answers and policy\n"
         "  --help              print this text\n"
         "\n"
         "Exit status: 0 when every row is ok, 1 when a row is an error or the output fails,\n"
         "2 on wrong usage, 130 when interrupted (Ctrl-C; the rows written are whole).\n";
}

}  // namespace srcpsp
