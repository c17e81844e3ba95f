/*
 * Turns the arguments of srcpsp-chain into a ChainCommand and holds its usage text. Handlers in a
 * rule table check and store one value at a time; conditions that span several options are tested
 * once all arguments are read, so the order of options does not matter. Problems are neither
 * printed nor thrown here but left in the command's error, which chainMain compares over the ranks
 * before any of them goes on.
 */
#include "app/chain_options.h"

#include "app/command_line.h"
#include "experiment/answer_list.h"

namespace srcpsp {
namespace {

// Sets the four chain flags from a comma-separated list and returns an empty string, or a message
// at the first unknown or repeated name. "exact,pert" leaves exact and pert on and the other two
// off; "exact,exact" is refused at the second name.
std::string readChains(std::string_view value, ChainCommand& c) {
  // Drops the default choice too, so "--evaluate pert" runs pert alone. Without this, naming a
  // chain that is on by default would look like a repetition.
  c.merged = c.exact = c.pert = c.optimal = false;
  for (std::size_t at = 0;;) {
    const std::size_t comma = value.find(',', at);
    // With no comma left the length is larger than the rest and substr cuts it to size. An empty
    // list or a trailing comma gives an empty name, which matches none of the four and is refused.
    const std::string_view name = value.substr(at, comma - at);
    bool* chosen = name == "merged"    ? &c.merged
                   : name == "exact"   ? &c.exact
                   : name == "pert"    ? &c.pert
                   : name == "optimal" ? &c.optimal
                                       : nullptr;
    if (!chosen)
      return "expected evaluators among merged, exact, pert and optimal, found " + found(name);
    if (*chosen) return "the evaluator " + std::string(name) + " is named twice";
    *chosen = true;
    if (comma == std::string_view::npos) return {};
    at = comma + 1;
  }
}

// Handlers return an empty string for a value they accept. Those of the flags without a value use
// the comma operator to set the flag first and then yield that empty string.
std::vector<OptionRule<ChainCommand>> chainOptions() {
  using V = std::string_view;
  return {
      {"--switching", true, false,
       [](ChainCommand& c, V v) { return parseAnswerList(v, c.switching); }},
      {"--pairs", true, false, [](ChainCommand& c, V v) { return parseAnswerList(v, c.pairs); }},
      {"--evaluate", true, false, [](ChainCommand& c, V v) { return readChains(v, c); }},
      {"--durations", true, false,
       [](ChainCommand& c, V v) { return readDurations(v, c.durations); }},
      {"--max-states", true, false,
       [](ChainCommand& c, V v) { return readCount(v, 1, mostChainStates, c.maxStates); }},
      {"--memory", true, false, [](ChainCommand& c, V v) { return readSize(v, c.memory); }},
      {"--threads", true, false,
       [](ChainCommand& c, V v) { return readWhole(v, 1, mostThreads, c.threads); }},
      {"--spill", true, false, [](ChainCommand& c, V v) { return readSpill(v, c.spill); }},
      {"--optimal-policy", true, false,
       [](ChainCommand& c, V v) { return readFolder(v, c.optimalPolicy); }},
      {"--help", false, false, [](ChainCommand& c, V) { return c.help = true, std::string(); }},
      {"-h", false, false, [](ChainCommand& c, V) { return c.help = true, std::string(); }},
      {"--version", false, false,
       [](ChainCommand& c, V) { return c.version = true, std::string(); }},
  };
}

}  // namespace

ChainCommand parseChainCommand(const std::vector<std::string_view>& arguments) {
  ChainCommand command;
  std::vector<const OptionRule<ChainCommand>*> given;
  // The rule list is a temporary that ends with this statement, so a pointer into it kept in given
  // must not be followed later; nothing below reads given.
  command.error = readArguments(chainOptions(), command, arguments, command.files, given);
  // Asking for help or the version needs no project file. This check and those after it run only
  // while error is empty, so the first problem found is the one reported: with no file and also
  // --spill beside optimal, the message is about the file.
  if (command.error.empty() && command.files.empty() && !command.help && !command.version)
    command.error = "expected at least one project file";
  // The optimum keeps its levels in memory, in srcpsp-batch as here.
  if (command.error.empty() && command.optimal && !command.spill.empty())
    command.error =
        "--spill: the optimum (optimal) holds its levels in memory; --spill takes "
        "merged, exact and pert";
  // Tested against the final flags, so it also catches a command without --evaluate: the default
  // is exact alone, which has no decisions to write.
  if (command.error.empty() && !command.optimalPolicy.empty() && !command.optimal)
    command.error = "--optimal-policy needs optimal among --evaluate";
  return command;
}

std::string chainUsage() {
  // A raw literal: line breaks and indentation are printed as they stand here, and the text starts
  // right after the opening parenthesis so that no blank line comes first. A closing parenthesis
  // directly followed by a double quote would end it early. The defaults named in it are plain
  // text and have to be kept in step with the code by hand.
  return R"(usage: mpirun -np N srcpsp-chain [options] FILE...

Evaluates the exact chain (the chain without merging: the policy's true mean and standard
deviation) of the dialogue's policy of each file, its merged chain, the ample-resources
bound and the optimum over every policy deciding at completions, with the levels spread
over the MPI ranks: each rank holds a share of every level's states and of the memory. The
figures are the same bits as srcpsp-batch gives in one process, for any number of ranks.
Rank 0 prints one CSV row per file and answer pair.

  --switching LIST    switching answers (default 0.5)
  --pairs LIST        pair answers (default 0.5)
                      LIST: numbers from 0 to 1 and ranges FROM:TO:STEP, comma-separated
  --evaluate LIST     of merged (the dialogue's chain on the compact store, as
                      srcpsp-batch runs it with --max-states above 100000), exact (the
                      chain without merging), pert (the ample-resources bound) and optimal
                      (the least expected makespan of any policy deciding at completions,
                      once per file: docs/optimal.md), as srcpsp-batch computes them
                      (default exact)
  --durations LAW     the law of every activity's duration, its mean the file's duration,
                      as srcpsp-batch takes it (exp by default; docs/durations.md): the
                      exact chain, the bound and the optimum hold the phases of erlang:K
                      (for K > 1 the optimum's levels are gathered on rank 0 for its
                      backward pass); the merged chain under any law but exp, and every
                      chain under a law other than exp and erlang:K, report not-markovian
  --max-states N      states per level of every chain (default: bounded by --memory
                      alone); the merged chain's level holds fewer than N
  --memory SIZE       memory for the chain on all ranks together, bytes or with K/M/G/T,
                      shared equally (default: 7/8 of what rank 0 may take, MemAvailable
                      or its control group's limit)
  --threads N         threads per rank (default 1)
  --spill DIR         each rank's share of the level being expanded of the merged, exact
                      and pert chains written to a file of its own in DIR and read back,
                      only the level being filled held in memory: the same figures within
                      about one level's share a rank (the files are removed at once; DIR
                      is checked on every rank before any row runs; a failed write or read
                      on any rank ends that chain on every rank as spill-failed, naming the
                      rank, file and reason, and the exit status is 1; not with optimal)
  --optimal-policy DIR  each file's optimal decisions into DIR/NAME.optimal, as
                      srcpsp-batch writes them (with optimal among --evaluate; exp
                      durations): the walk along the policy runs over the ranks, rank 0
                      gathers the entries and writes the file, making DIR where missing
  --help, -h          print this text
  --version           print the version and the commit it was built from

The row holds the file, activities, resources, switching, pairs, ranks and durations, then
the columns merged_*, exact_*, pert_* and optimal_* of srcpsp-batch for the evaluators
asked; the bytes are the largest peak of any rank. A bad option or file is a message on
standard error and exit status 2 (option) or 1 (file), from every rank; so is a --spill
folder that any rank cannot write to (the message names the rank).
)";
}

}  // namespace srcpsp
