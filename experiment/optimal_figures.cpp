/*
 * Computes a project's optimum under a duration law and turns the outcome into one record of
 * status, figures and message. optimalFiguresWith does this around a run function and an untyped
 * context; optimalFigures supplies the run within this process and, where a folder is given, a
 * table to fill and write. The folder must exist by the time the table is written, which
 * prepareTableFolder sees to.
 */
#include "experiment/optimal_figures.h"

#include <chrono>
#include <filesystem>
#include <sstream>

#include "experiment/output_file.h"
#include "optimum/decision_table.h"
#include "optimum/optimum.h"
#include "runner/stop_messages.h"

namespace srcpsp {
namespace {

// What runInProcess casts its context back to, unchecked, so the two must be passed together. The
// table is null where no folder was given.
struct InProcess {
  DecisionTable* table;
};

OptimumResult runInProcess(const Project& project, const DurationModel& durations,
                           const OptimumLimits& limits, WorkerPool* pool, void* context) {
  return evaluateOptimum(project, durations, limits, pool, static_cast<InProcess*>(context)->table);
}

}  // namespace

OptimalFigures optimalFigures(const Project& project, const ChosenLaw& law, std::uint64_t memory,
                              WorkerPool* pool, const std::string& tableFolder,
                              const std::string& name) {
  DecisionTable table;
  InProcess context{tableFolder.empty() ? nullptr : &table};
  OptimalFigures f = optimalFiguresWith(project, law, memory, pool, runInProcess, &context);
  if (!tableFolder.empty()) writeOptimalTable(table, tableFolder, name, f);
  return f;
}

// Written whole beside the target (output_file.h): special files refused,
// links followed, as every output of the programs.
void writeOptimalTable(const DecisionTable& table, const std::string& folder,
                       const std::string& name, OptimalFigures& f) {
  // Any other status already has its own message, which must not be overwritten.
  if (f.status != "ok") return;
  const std::string path = folder + "/" + name + ".optimal";
  std::ostringstream text;
  writeDecisionTable(text, table, name);
  const std::string problem =
      writeFileWhole(path, [&](const OutputFile& file) { return appendWhole(file, text.view()); });
  // The status stays ok and the figures stay valid; only the two texts tell that the table is
  // missing.
  if (!problem.empty()) f.message = f.tableProblem = "cannot write the decision table " + problem;
}

std::string prepareTableFolder(const std::string& folder) {
  if (folder.empty()) return {};
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  // create_directories returns false for a folder already there too, so its result is not used and
  // this test decides.
  if (error || !std::filesystem::is_directory(folder))
    return "cannot make the folder " + folder + " for --optimal-policy";
  return {};
}

OptimalFigures optimalFiguresWith(const Project& project, const ChosenLaw& law,
                                  std::uint64_t memory, WorkerPool* pool, OptimumRun run,
                                  void* context) {
  OptimalFigures f;
  std::string refused;
  const std::optional<DurationModel> durations = durationModelFor(project, law, refused);
  // The order matters: chainTakes may only look at a model that exists. Inside, a model present
  // means its law was understood but does not suit the chain.
  if (!durations || !chainTakes(ChainKind::optimal, *durations)) {
    f.status = durations ? "not-markovian" : "unsupported";
    f.message = durations ? notMarkovianMessage(law.text) : refused;
    return f;
  }
  const auto start = std::chrono::steady_clock::now();
  const OptimumResult r = run(project, *durations, OptimumLimits{memory}, pool, context);
  f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  f.status = optimumStatusName(r.status);
  f.states = r.totalStates;
  f.largestLevel = r.largestLevel;
  f.bytes = r.peakBytes;
  f.message = r.message;
  if (r.status == OptimumStatus::overflow)
    f.message = "Level " + std::to_string(r.levels) + " exceeds the memory allowed.";
  // States, bytes and seconds are kept for a failed run as well; the makespan and its deviation
  // stay unset.
  if (r.status != OptimumStatus::ok) return f;
  f.makespan = r.meanMakespan;
  f.standardDeviation = r.standardDeviation;
  return f;
}

}  // namespace srcpsp
