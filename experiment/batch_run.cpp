#include "experiment/batch_run.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>

#include "experiment/figure_data.h"
#include "experiment/figure_files.h"
#include "experiment/inputs.h"
#include "experiment/output_file.h"
#include "experiment/progress_line.h"
#include "experiment/row_record.h"
#include "experiment/shard.h"
#include "parallel/worker_pool.h"
#include "project/critical_path.h"

namespace srcpsp {
namespace {

constexpr int listedErrors = 20;  // error rows named on standard error, at most

struct BatchInput {
  LoadedInput loaded;
  std::optional<double> criticalPath;
  std::string streamName;
  ProjectFacts facts;  // with --figures
};

// The rows of this run: the whole list, and the rows of its shard not yet
// written, costliest first.
struct Plan {
  std::vector<BatchInput> inputs;
  std::vector<Row> rows;
  std::vector<std::uint64_t> costs;  // [0, rows.size())
  std::vector<int> pending;
};

// How many rows run at once, and what each may take.
struct Lanes {
  int count = 1;
  std::uint64_t storeBudget = 0;
};

void loadInputs(const BatchSettings& settings, Plan& plan) {
  const std::vector<InputFile> files = listInputFiles(settings.inputs);
  std::vector<std::string> paths;
  for (const InputFile& file : files) paths.push_back(file.path);
  const std::vector<std::string> stems = figureStems(paths);
  for (std::size_t f = 0; f < files.size(); ++f) {
    BatchInput input{loadInput(files[f]), std::nullopt, baseName(files[f].path), {}};
    if (input.loaded.error.empty()) input.criticalPath = criticalPathLength(input.loaded.project);
    if (input.loaded.error.empty() && !settings.figures.empty())
      input.facts = projectFacts(input.loaded.project, stems[f]);
    plan.inputs.push_back(std::move(input));
  }
}

// The figure folder made, and the projects' parameters written into it.
std::string prepareFigures(const BatchSettings& settings, const Plan& plan) {
  if (settings.figures.empty()) return {};
  std::string projects = projectsHeader();
  for (const BatchInput& input : plan.inputs)
    if (input.loaded.error.empty()) projects += projectsLine(input.loaded, input.facts);
  return prepareFigureFolder(settings.figures, projects);
}

std::vector<LoadedInput> loadedOf(const Plan& plan) {
  std::vector<LoadedInput> loaded;
  for (const BatchInput& input : plan.inputs)
    loaded.push_back({input.loaded.path, {}, input.loaded.error});
  return loaded;
}

void costRows(const BatchSettings& settings, Plan& plan) {
  plan.costs.reserve(plan.rows.size());
  for (const Row& row : plan.rows)
    plan.costs.push_back(rowCost(plan.inputs[row.input].loaded.project.activityCount,
                                 isInputError(row), settings.evaluators, settings.runs));
}

void choosePending(const BatchSettings& settings, const OutputFile& output, Plan& plan) {
  const std::vector<int> shard = shardOfRows(plan.costs, settings.shardCount);
  for (int r = 0; r < static_cast<int>(plan.rows.size()); ++r) {
    if (shard[r] != settings.shard) continue;
    const RowKey key = rowKey(plan.inputs[plan.rows[r].input].loaded, plan.rows[r]);
    if (output.doneKeys.count(keyText(key)) == 0) plan.pending.push_back(r);
  }
  std::stable_sort(plan.pending.begin(), plan.pending.end(),
                   [&](int a, int b) { return plan.costs[a] > plan.costs[b]; });
}

// As many lanes as threads, fewer where the largest row's memory would not
// fit that many times; a row whose store alone exceeds the memory is
// refused (too-large) whatever the threads.
Lanes planLanes(const BatchSettings& settings, const Plan& plan) {
  const std::uint64_t simBytes = settings.evaluators.sim ? simulationBytes(settings.runs) : 0;
  std::vector<char> counted(plan.inputs.size(), 0);
  std::uint64_t largest = simBytes;
  for (const int r : plan.pending) {
    const int i = plan.rows[r].input;
    if (counted[i] || isInputError(plan.rows[r])) continue;
    counted[i] = 1;
    const bool dialogueStore =
        settings.evaluators.merged && settings.maxStates <= dialogueMaxStates;
    const std::uint64_t need =
        simBytes +
        (dialogueStore ? mergedStoreBytes(plan.inputs[i].loaded.project, settings.maxStates) : 0);
    if (need <= settings.memory) largest = std::max(largest, need);
  }
  Lanes lanes;
  const int wanted = settings.rowsAtOnce > 0 ? settings.rowsAtOnce : settings.threads;
  const long long most = std::min<long long>(wanted, plan.pending.size());
  lanes.count = static_cast<int>(std::max<long long>(
      1, largest > 0 ? std::min<long long>(most, settings.memory / largest) : most));
  lanes.storeBudget = settings.memory / static_cast<std::uint64_t>(lanes.count) - simBytes;
  return lanes;
}

struct Execution {
  Execution(const BatchSettings& s, const Plan& p, const std::vector<std::string>& c,
            const OutputFile& o, const std::atomic<bool>& stopped)
      : settings(s), plan(p), columns(c), output(o), stop(stopped) {}

  const BatchSettings& settings;
  const Plan& plan;
  const std::vector<std::string>& columns;
  RowLimits limits;
  const OutputFile& output;
  const std::atomic<bool>& stop;
  std::atomic<long long> next{0};
  std::atomic<bool> outputFailed{false};
  std::mutex writeLock;
  std::mutex errorLock;
  std::vector<int> errorRows;
  std::vector<std::string> figureProblems;  // under errorLock
  ProgressLine progress;
};

void writeFigureData(Execution& x, const BatchInput& input, const Row& row,
                     const RowFigures& figures) {
  const std::string problem =
      writeFigureFile(x.settings.figures, figureDataName(input.facts, row),
                      figureDataText(input.loaded, input.facts, input.criticalPath, row, figures));
  if (problem.empty()) return;
  std::lock_guard<std::mutex> held(x.errorLock);
  x.figureProblems.push_back(problem);
}

std::vector<Field> evaluatedRecord(Execution& x, const Row& row, RowWorkspace& workspace,
                                   bool& failed) {
  const BatchInput& input = x.plan.inputs[row.input];
  const EvaluatorSet& evaluators = x.settings.evaluators;
  if (isInputError(row)) {
    failed = true;
    return rowRecord(input.loaded, std::nullopt, row, nullptr, evaluators);
  }
  try {
    const RowSpec spec{input.streamName, row.switching, row.pairs, row.policy, x.settings.seed};
    const RowFigures figures = evaluateRow(input.loaded.project, spec, workspace, x.limits);
    failed = !figures.error.empty();
    if (figures.figureData) writeFigureData(x, input, row, figures);
    return rowRecord(input.loaded, input.criticalPath, row, &figures, evaluators);
  } catch (const std::exception& problem) {
    workspace = RowWorkspace{};
    failed = true;
    const bool memory = dynamic_cast<const std::bad_alloc*>(&problem) != nullptr;
    return failedRowRecord(input.loaded, row,
                           memory ? "out of memory while evaluating the row" : problem.what(),
                           evaluators);
  }
}

void writeRow(Execution& x, const std::string& line) {
  std::lock_guard<std::mutex> held(x.writeLock);
  if (x.outputFailed) return;
  if (!appendWhole(x.output, line)) x.outputFailed = true;
}

// Takes rows until none is left, the output fails or a stop is asked for.
void runLane(Execution& x) {
  RowWorkspace workspace;
  const long long count = static_cast<long long>(x.plan.pending.size());
  while (!x.stop && !x.outputFailed) {
    const long long k = x.next.fetch_add(1);
    if (k >= count) break;
    const int r = x.plan.pending[k];
    bool failed = false;
    const std::vector<Field> fields = evaluatedRecord(x, x.plan.rows[r], workspace, failed);
    writeRow(x, recordLine(x.settings.format, x.columns, fields));
    if (failed) {
      std::lock_guard<std::mutex> held(x.errorLock);
      x.errorRows.push_back(r);
    }
    rowFinished(x.progress, failed);
  }
}

void reportErrorRows(Execution& x, std::ostream& err) {
  std::sort(x.errorRows.begin(), x.errorRows.end());
  for (int e = 0; e < static_cast<int>(x.errorRows.size()) && e < listedErrors; ++e) {
    const Row& row = x.plan.rows[x.errorRows[e]];
    const BatchInput& input = x.plan.inputs[row.input];
    err << "srcpsp-batch: "
        << (isInputError(row) ? input.loaded.error
                              : input.loaded.path + " (" + rowKey(input.loaded, row).switching +
                                    ", " + rowKey(input.loaded, row).pairs + ", policy " +
                                    std::to_string(row.policy) + "): the row is an error")
        << "\n";
  }
  if (x.errorRows.size() > static_cast<std::size_t>(listedErrors))
    err << "srcpsp-batch: and " << x.errorRows.size() - listedErrors
        << " more error rows; their message column says why\n";
}

int finish(Execution& x, const OutputFile& output, std::ostream& err) {
  stopProgress(x.progress);
  reportErrorRows(x, err);
  for (const std::string& problem : x.figureProblems) err << "srcpsp-batch: " << problem << "\n";
  const long long left = static_cast<long long>(x.plan.pending.size()) - x.progress.done;
  if (x.outputFailed) {
    err << "srcpsp-batch: " << (x.settings.out.empty() ? "standard output" : x.settings.out)
        << ": cannot be written; the rows written so far are whole\n";
    return exitFailed;
  }
  if (left > 0) {
    err << "srcpsp-batch: interrupted with " << left << " of " << x.plan.pending.size()
        << " rows left; --resume continues\n";
    return exitInterrupted;
  }
  const bool allWritten = x.errorRows.empty() && x.figureProblems.empty();
  return allWritten && output.doneFailed == 0 ? exitOk : exitFailed;
}

}  // namespace

int runBatch(const BatchSettings& settings, const std::atomic<bool>& stop, std::ostream& err) {
  if (settings.evaluators.sim && simulationBytes(settings.runs) > settings.memory) {
    err << "srcpsp-batch: --runs " << settings.runs << " needs " << simulationBytes(settings.runs)
        << " bytes for the simulated makespans, more than --memory " << settings.memory << "\n";
    return exitUsage;
  }
  Plan plan;
  loadInputs(settings, plan);
  const std::string tooMany = buildRowList(loadedOf(plan), settings.grid, plan.rows);
  if (!tooMany.empty()) {
    err << "srcpsp-batch: " << tooMany << "\n";
    return exitUsage;
  }
  costRows(settings, plan);
  if (const std::string unusable = prepareFigures(settings, plan); !unusable.empty()) {
    err << "srcpsp-batch: " << unusable << "\n";
    return exitFailed;
  }
  const std::vector<std::string> columns = columnNames(settings.evaluators);
  OutputFile output;
  const std::string problem =
      openOutput({settings.out, settings.format, columns, settings.resume, settings.force}, output);
  for (const std::string& note : output.notes) err << "srcpsp-batch: " << note << "\n";
  if (!problem.empty()) {
    err << "srcpsp-batch: " << problem << "\n";
    closeOutput(output);
    return exitFailed;
  }
  choosePending(settings, output, plan);
  const Lanes lanes = planLanes(settings, plan);
  Execution x(settings, plan, columns, output, stop);
  x.limits = RowLimits{settings.evaluators, settings.maxStates, settings.runs, lanes.storeBudget};
  if (settings.maxStatesGiven) x.limits.exactMaxStates = settings.maxStates;
  x.limits.figures = !settings.figures.empty();
  x.limits.exactBudget = lanes.storeBudget;
  startProgress(x.progress, settings.progress, static_cast<long long>(plan.pending.size()));
  {
    const WorkerPoolHandle pool = createWorkerPool(settings.threads);
    x.limits.pool = pool.get();
    parallelFor(pool.get(), lanes.count, [&](long long, int) { runLane(x); });
  }
  const int status = finish(x, output, err);
  closeOutput(output);
  if (settings.figures.empty() || status == exitInterrupted || stop) return status;
  const int drawn = drawFigures(settings.figures, settings.threads, settings.quiet, err);
  return status == exitOk ? drawn : status;
}

}  // namespace srcpsp
