// srcpsp-chain: the exact chain over MPI ranks (cluster/rank_chain.h).
#include <mpi.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <csignal>
#include <iostream>
#include <memory>

#include "app/chain_options.h"
#include "app/command_line.h"
#include "cluster/rank_chain.h"
#include "cluster/rank_optimum.h"
#include "evaluation/pert_bound.h"
#include "experiment/inputs.h"
#include "experiment/optimal_figures.h"
#include "experiment/record_format.h"
#include "experiment/row_evaluation.h"
#include "generated/version.h"
#include "optimum/decision_table.h"
#include "policy/drawn_policy.h"
#include "runner/stop_messages.h"

namespace srcpsp {
namespace {

constexpr const char* program = "srcpsp-chain";

struct Ranks {
  int rank = 0, count = 1;
};

// The first rank (of all) where the condition holds, or count.
int firstRank(const Ranks& ranks, bool holds) {
  const int mine = holds ? ranks.rank : ranks.count;
  int first = ranks.count;
  MPI_Allreduce(&mine, &first, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
  return first;
}

std::vector<std::string> chainRowColumns(const ChainCommand& command) {
  std::vector<std::string> columns = {"file",  "activities", "resources", "switching",
                                      "pairs", "ranks",      "durations"};
  if (command.merged) addMergedColumns(columns);
  if (command.exact) addChainColumns(columns, "exact");
  if (command.pert) addChainColumns(columns, "pert");
  if (command.optimal) addOptimalColumns(columns);
  return columns;
}

// Every file, read by every rank; a file that one rank cannot read ends
// the run on all, the first such rank naming it.
bool loadAll(const Ranks& ranks, const ChainCommand& command, std::vector<LoadedInput>& inputs) {
  for (const InputFile& file : listInputFiles(command.files).files) {
    LoadedInput input = file.problem.empty() ? loadInput(file) : LoadedInput{file.path, {}, ""};
    if (!file.problem.empty()) input.error = file.path + ": " + file.problem;
    std::string refused;
    if (input.error.empty() && !durationModelFor(input.project, command.durations, refused))
      input.error = file.path + ": " + refused;
    if (firstRank(ranks, !input.error.empty()) < ranks.count) {
      if (firstRank(ranks, !input.error.empty()) == ranks.rank)
        std::cerr << program << ": " << input.error << "\n";
      return false;
    }
    inputs.push_back(std::move(input));
  }
  return true;
}

std::uint64_t largestPeak(std::uint64_t own) {
  std::uint64_t largest = 0;
  MPI_Allreduce(&own, &largest, 1, MPI_UINT64_T, MPI_MAX, MPI_COMM_WORLD);
  return largest;
}

// The columns' figures of the policy's chain over the ranks.
ExactFigures chainFigures(const DrawnPolicy& policy, const ChainLimits& limits, WorkerPool* pool) {
  const auto start = std::chrono::steady_clock::now();
  ExactChainResult result =
      evaluateExactChainOverRanks(policy.tables, limits, pool, MPI_COMM_WORLD);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.peakBytes = largestPeak(result.peakBytes);
  return exactFigures(statusOf(result), result, seconds, RowLimits{});
}

// The columns' figures of the policy's compact merged chain over the ranks.
MergedFigures mergedChainFigures(const DrawnPolicy& policy, const ChainLimits& limits,
                                 WorkerPool* pool) {
  const auto start = std::chrono::steady_clock::now();
  CaseOutcome o;
  const ChainStatus status =
      useMergedChain(evaluateMergedChainOverRanks(policy.tables, limits, pool, MPI_COMM_WORLD), o);
  o.mergedSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  o.merged = status == ChainStatus::tooLarge      ? EvaluatorStatus::tooLarge
             : status == ChainStatus::spillFailed ? EvaluatorStatus::spillFailed
             : o.generation.overflow              ? EvaluatorStatus::overflow
             : o.generation.stallProbability > 0  ? EvaluatorStatus::stall
                                                  : EvaluatorStatus::ok;
  RowLimits rowLimits;
  rowLimits.maxStates = static_cast<int>(std::min<long long>(limits.maxStates, INT_MAX));
  return mergedFigures(policy.project, o, rowLimits);
}

// The figures of a chain that cannot take the law: its status alone.
template <class Figures>
Figures notMarkovian(const std::string& law) {
  Figures figures;
  figures.status = EvaluatorStatus::notMarkovian;
  figures.message = notMarkovianMessage(law);
  return figures;
}

// context: the decision table to fill, or nullptr.
OptimumResult optimumOverRanks(const Project& project, const DurationModel& durations,
                               const OptimumLimits& limits, WorkerPool* pool, void* context) {
  OptimumResult result = evaluateOptimumOverRanks(project, durations, limits, pool, MPI_COMM_WORLD,
                                                  static_cast<DecisionTable*>(context));
  result.peakBytes = largestPeak(result.peakBytes);
  return result;
}

// A chain whose spill file failed (on any rank: the status is the same on
// all), named in failure: the first of the row.
template <class Figures>
void noteSpillFailure(const char* chain, const Figures& figures, std::string& failure) {
  if (figures.status == EvaluatorStatus::spillFailed && failure.empty())
    failure = std::string(chain) + ": " + figures.message;
}

// One row: the chains asked for, of the dialogue's policy at these answers;
// failure names the first chain whose spill file failed.
std::vector<Field> chainRow(const Ranks& ranks, const ChainCommand& command,
                            const LoadedInput& input, double switching, double pairs,
                            const ChainLimits& limits, const OptimalFigures* optimal,
                            WorkerPool* pool, std::string& failure) {
  std::vector<Field> fields = {textField(input.path),
                               wholeField(input.project.activityCount),
                               wholeField(input.project.resourceCount),
                               numberField(switching),
                               numberField(pairs),
                               wholeField(ranks.count),
                               textField(command.durations.text)};
  const auto policy = drawPolicy(input.project, Answers{switching, pairs});
  std::string refused;
  const DurationModel durations = *durationModelFor(input.project, command.durations, refused);
  if (!isExponential(command.durations)) useDurations(*policy, durations);
  const std::string law = command.durations.text;
  if (command.merged) {
    const MergedFigures figures = chainTakes(ChainKind::merged, durations)
                                      ? mergedChainFigures(*policy, limits, pool)
                                      : notMarkovian<MergedFigures>(law);
    noteSpillFailure("merged", figures, failure);
    addMergedFields(fields, &figures);
  }
  if (command.exact) {
    const ExactFigures figures = chainTakes(ChainKind::exact, durations)
                                     ? chainFigures(*policy, limits, pool)
                                     : notMarkovian<ExactFigures>(law);
    noteSpillFailure("exact", figures, failure);
    addChainFields(fields, &figures);
  }
  if (command.pert) {
    const ExactFigures figures =
        chainTakes(ChainKind::pert, durations)
            ? chainFigures(*pertNetworkPolicy(input.project, durations), limits, pool)
            : notMarkovian<ExactFigures>(law);
    noteSpillFailure("pert", figures, failure);
    addChainFields(fields, &figures);
  }
  if (optimal) addOptimalFields(fields, optimal);
  return fields;
}

// The optimum of the file over the ranks; with --optimal-policy its
// decision table written by rank 0, which alone holds it (where it cannot,
// the row's message says why, as in srcpsp-batch, and so does standard
// error, with exit status 1).
OptimalFigures optimalOverRanks(const Ranks& ranks, const ChainCommand& command,
                                const LoadedInput& input, const ChainLimits& limits,
                                WorkerPool* pool, int& status) {
  const bool wanted = !command.optimalPolicy.empty();
  DecisionTable table;
  OptimalFigures f = optimalFiguresWith(input.project, command.durations, limits.memoryBudget, pool,
                                        optimumOverRanks, wanted ? &table : nullptr);
  if (!wanted || ranks.rank != 0) return f;
  writeOptimalTable(table, command.optimalPolicy, baseName(input.path), f);
  if (f.tableProblem.empty()) return f;
  std::cerr << program << ": " << input.path << ": " << f.tableProblem << "\n";
  return status = exitFailed, f;
}

// Rank 0's folder for the decision tables; false where it cannot be made,
// on every rank.
bool tableFolderReady(const Ranks& ranks, const ChainCommand& command) {
  const std::string problem = ranks.rank == 0 ? prepareTableFolder(command.optimalPolicy) : "";
  if (firstRank(ranks, !problem.empty()) == ranks.count) return true;
  if (ranks.rank == 0) std::cerr << program << ": " << problem << "\n";
  return false;
}

int run(const Ranks& ranks, const ChainCommand& command) {
  std::vector<LoadedInput> inputs;
  if (!loadAll(ranks, command, inputs) || !tableFolderReady(ranks, command)) return exitFailed;
  std::uint64_t memory = command.memory ? command.memory : defaultMemory();
  MPI_Bcast(&memory, 1, MPI_UINT64_T, 0, MPI_COMM_WORLD);
  const ChainLimits limits{command.maxStates, memory / static_cast<std::uint64_t>(ranks.count),
                           false, command.spill};
  WorkerPoolHandle pool = createWorkerPool(command.threads);
  const std::vector<std::string> columns = chainRowColumns(command);
  if (ranks.rank == 0) std::cout << headerLine(Format::csv, columns) << std::flush;
  int status = exitOk;
  for (const LoadedInput& input : inputs) {
    // A figure of the project, computed once for all its rows.
    OptimalFigures optimal;
    if (command.optimal)
      optimal = optimalOverRanks(ranks, command, input, limits, pool.get(), status);
    for (const double switching : command.switching)
      for (const double pairs : command.pairs) {
        std::string failure;
        const std::vector<Field> fields =
            chainRow(ranks, command, input, switching, pairs, limits,
                     command.optimal ? &optimal : nullptr, pool.get(), failure);
        if (ranks.rank == 0) std::cout << recordLine(Format::csv, columns, fields) << std::flush;
        if (failure.empty()) continue;
        if (ranks.rank == 0) std::cerr << program << ": " << input.path << ": " << failure << "\n";
        status = exitFailed;
      }
  }
  return status;
}

int chainMain(const Ranks& ranks, int argc, char** argv) {
  const ChainCommand command = parseChainCommand({argv + 1, argv + argc});
  if (command.help || command.version) {
    if (ranks.rank != 0) return exitOk;
    if (command.help) return std::cout << chainUsage(), exitOk;
    return std::cout << program << " " << versionText << "\n", exitOk;
  }
  // A rank may see a --spill folder the others do not (each node its own
  // disk): every rank ends, the first that refused naming why.
  const int refusing = firstRank(ranks, !command.error.empty());
  if (refusing < ranks.count) {
    if (refusing != ranks.rank) return exitUsage;
    std::cerr << program << ": " << (refusing > 0 ? "rank " + std::to_string(refusing) + ": " : "")
              << command.error << " (--help lists the options)\n";
    return exitUsage;
  }
  return run(ranks, command);
}

}  // namespace
}  // namespace srcpsp

int main(int argc, char** argv) {
  MPI_Init(&argc, &argv);
  // A spill file grown past the size limit is a failed write, reported as such.
  std::signal(SIGXFSZ, SIG_IGN);
  srcpsp::Ranks ranks;
  MPI_Comm_rank(MPI_COMM_WORLD, &ranks.rank);
  MPI_Comm_size(MPI_COMM_WORLD, &ranks.count);
  int status = srcpsp::exitFailed;
  try {
    status = srcpsp::chainMain(ranks, argc, argv);
  } catch (const std::exception& e) {
    std::cerr << srcpsp::program << ": rank " << ranks.rank << ": " << e.what() << "\n";
    MPI_Abort(MPI_COMM_WORLD, srcpsp::exitFailed);
  }
  MPI_Finalize();
  return status;
}
