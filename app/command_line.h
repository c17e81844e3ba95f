#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "experiment/row_run.h"
#include "project/duration_laws.h"
#include "project/number_text.h"

namespace srcpsp {

// The command lines of the programs that run rows (srcpsp-batch,
// srcpsp-search): options as "--name value" or "--name=value", anywhere
// among the files; "--" ends them. Each reader returns why the value is not
// one, or an empty string.

std::string found(std::string_view value);  // the value as a message names it
std::string readWhole(std::string_view value, int low, int high, int& target);
std::string readCount(std::string_view value, long long low, long long high, long long& target);
std::string readSeed(std::string_view value, std::uint64_t& target);
std::string readSize(std::string_view value, std::uint64_t& target);  // bytes, or K/M/G/T
std::string readShard(std::string_view value, RunSettings& run);      // K/N
std::uint64_t defaultMemory();  // 7/8 of what the process may still take (availableMemory)
int defaultThreads();           // the cores this process may use

inline constexpr int mostThreads = 4096;

std::string readInterval(std::string_view value, double& seconds);  // --progress
std::string readDurations(std::string_view value, ChosenLaw& law);  // --durations
// A folder named (not checked here); --spill: one where a file can be made
// (and is removed at once).
std::string readFolder(std::string_view value, std::string& folder);
std::string readSpill(std::string_view value, std::string& folder);

// Installs the handlers of a run: the first Ctrl-C (or SIGTERM) sets the
// flag returned (the run says that it stops, and gives up the rows under
// way); a second one ends the program at once with a line naming it, the
// rows written so far being whole. A closed pipe is a failed write,
// reported as such.
const std::atomic<bool>& installRunSignals(const char* program);

// Seconds the rows under way may take after Ctrl-C before the program ends
// without them.
inline constexpr double stopGraceSeconds = 1.0;

template <class Command>
struct OptionRule {
  std::string_view name;
  bool takesValue;
  bool withMerge;  // allowed with --merge
  std::string (*apply)(Command&, std::string_view);
};

// The options of every such program, for a Command with the members quiet,
// help, version, merge, mergeOut and mergeFiles, and its RunSettings as
// runSettingsOf(command).
template <class Command>
std::vector<OptionRule<Command>> runOptions() {
  using V = std::string_view;
  return {
      {"--memory", true, false,
       [](Command& c, V v) { return readSize(v, runSettingsOf(c).memory); }},
      {"--spill", true, false,
       [](Command& c, V v) { return readSpill(v, runSettingsOf(c).spill); }},
      {"--rows-at-once", true, false,
       [](Command& c, V v) { return readWhole(v, 1, mostThreads, runSettingsOf(c).rowsAtOnce); }},
      {"--threads", true, false,
       [](Command& c, V v) { return readWhole(v, 1, mostThreads, runSettingsOf(c).threads); }},
      {"--out", true, false,
       [](Command& c, V v) {
         runSettingsOf(c).out = v;
         return v.empty() ? std::string("expected a file name, found nothing") : std::string();
       }},
      {"--format", true, false,
       [](Command& c, V v) {
         if (v != "csv" && v != "jsonl") return "expected csv or jsonl, found " + found(v);
         runSettingsOf(c).format = v == "csv" ? Format::csv : Format::jsonl;
         return std::string();
       }},
      {"--resume", false, false,
       [](Command& c, V) { return runSettingsOf(c).resume = true, std::string(); }},
      {"--force", false, true,
       [](Command& c, V) { return runSettingsOf(c).force = true, std::string(); }},
      {"--shard", true, false, [](Command& c, V v) { return readShard(v, runSettingsOf(c)); }},
      {"--quiet", false, true, [](Command& c, V) { return c.quiet = true, std::string(); }},
      {"--recursive", false, false,
       [](Command& c, V) { return runSettingsOf(c).recursive = true, std::string(); }},
      {"--dry-run", false, false,
       [](Command& c, V) { return runSettingsOf(c).dryRun = true, std::string(); }},
      {"--progress", true, false,
       [](Command& c, V v) { return readInterval(v, runSettingsOf(c).progressEvery); }},
      {"--help", false, true, [](Command& c, V) { return c.help = true, std::string(); }},
      {"-h", false, true, [](Command& c, V) { return c.help = true, std::string(); }},
      {"--version", false, true, [](Command& c, V) { return c.version = true, std::string(); }},
      {"--merge", true, true,
       [](Command& c, V v) {
         c.merge = true, c.mergeOut = v;
         return v.empty() ? std::string("expected the merged file's name, found nothing")
                          : std::string();
       }},
  };
}

template <class Command>
const OptionRule<Command>* findOption(const std::vector<OptionRule<Command>>& rules,
                                      std::string_view name) {
  for (const OptionRule<Command>& rule : rules)
    if (rule.name == name) return &rule;
  return nullptr;
}

// One option at arguments[at]; at is left on its value when it takes one.
template <class Command>
std::string readOption(const std::vector<OptionRule<Command>>& rules, Command& command,
                       const std::vector<std::string_view>& arguments, std::size_t& at,
                       std::vector<const OptionRule<Command>*>& given) {
  std::string_view name = arguments[at], value;
  const std::size_t equals = name.find('=');
  if (equals != std::string_view::npos)
    value = name.substr(equals + 1), name = name.substr(0, equals);
  const OptionRule<Command>* rule = findOption(rules, name);
  if (!rule) return "unknown option " + quotedToken(name);
  if (!rule->takesValue && equals != std::string_view::npos)
    return std::string(name) + " takes no value";
  if (rule->takesValue && equals == std::string_view::npos) {
    if (at + 1 >= arguments.size()) return std::string(name) + " needs a value";
    value = arguments[++at];
  }
  given.push_back(rule);
  const std::string problem = rule->apply(command, value);
  return problem.empty() ? problem : std::string(name) + ": " + problem;
}

// Options through the rules, the rest as files; the first fault stops it.
template <class Command>
std::string readArguments(const std::vector<OptionRule<Command>>& rules, Command& command,
                          const std::vector<std::string_view>& arguments,
                          std::vector<std::string>& files,
                          std::vector<const OptionRule<Command>*>& given) {
  bool optionsEnded = false;
  for (std::size_t at = 0; at < arguments.size(); ++at) {
    const std::string_view argument = arguments[at];
    if (!optionsEnded && argument == "--")
      optionsEnded = true;
    else if (optionsEnded || argument.size() < 2 || argument[0] != '-')
      files.emplace_back(argument);
    else if (std::string problem = readOption(rules, command, arguments, at, given);
             !problem.empty())
      return problem;
  }
  return {};
}

// --merge takes only its own options and files to merge; a run needs files,
// and --resume an output.
template <class Command>
std::string checkRunCombination(Command& command, const std::vector<std::string>& files,
                                const std::vector<const OptionRule<Command>*>& given) {
  if (command.merge) {
    for (const OptionRule<Command>* rule : given)
      if (!rule->withMerge) return "--merge takes no " + std::string(rule->name);
    if (files.empty()) return "--merge needs the files to merge";
    command.mergeFiles = files;
    return {};
  }
  if (files.empty()) return "expected project files or folders";
  if (runSettingsOf(command).resume && runSettingsOf(command).out.empty())
    return "--resume needs --out";
  runSettingsOf(command).inputs = files;
  return {};
}

// The paragraph of --help on how a run of rows ends, the same for every row
// program.
inline constexpr const char* runEndingHelp =
    "A closing line on standard error says how many rows were written, ok, errors and\n"
    "overflows, the time and the file. Ctrl-C stops at once: the rows under way are given\n"
    "up (--resume runs them again); a second Ctrl-C ends the program without waiting.\n"
    "\n";

// A message on one line: a line break or other control character (of a
// file name, say) shown as \n, \r, \t or \xHH.
inline std::string oneLine(std::string_view text) {
  static const char digits[] = "0123456789abcdef";
  std::string line;
  for (const char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u != 0x7f)
      line += c;
    else if (c == '\n')
      line += "\\n";
    else if (c == '\r')
      line += "\\r";
    else if (c == '\t')
      line += "\\t";
    else
      line += std::string("\\x") + digits[u >> 4] + digits[u & 15];
  }
  return line;
}

// A command of a program that runs rows: the defaults of memory and threads,
// then the options by the rules and their combination; error names the
// first fault.
template <class Command>
Command parseRunCommand(const std::vector<OptionRule<Command>>& rules,
                        const std::vector<std::string_view>& arguments) {
  Command command;
  runSettingsOf(command).memory = defaultMemory();
  runSettingsOf(command).threads = defaultThreads();
  std::vector<std::string> files;
  std::vector<const OptionRule<Command>*> given;
  command.error = oneLine(readArguments(rules, command, arguments, files, given));
  if (command.help || command.version || !command.error.empty()) return command;
  command.error = oneLine(checkRunCombination(command, files, given));
  return command;
}

}  // namespace srcpsp
