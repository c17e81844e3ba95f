/*
 * Runs a whole batch: checks the settings, loads the inputs, lists the rows, and gives runRows
 * callbacks that evaluate one row and turn it into a record. BatchPlan is the state they share.
 * Its inputs, rows and facts are complete before the rows start; from then on a lane writes to its
 * own workspace slot, to a file's optimum inside call_once, and to the problem list under the
 * lock. Usage errors are found before any folder is made, and the figures are drawn after the
 * rows.
 */
#include "experiment/batch_run.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "experiment/figure_data.h"
#include "experiment/figure_files.h"
#include "experiment/row_record.h"
#include "experiment/settings_list.h"
#include "experiment/shard.h"

namespace srcpsp {
namespace {

// The rows of a batch and what its lanes keep.
struct BatchPlan {
  std::vector<RunInput> inputs;
  std::vector<Row> rows;
  // A slot stays null until its lane evaluates a first row, and becomes null again when the lane
  // is told to forget.
  std::vector<std::unique_ptr<RowWorkspace>> workspaces;  // per lane
  std::vector<ProjectFacts> facts;                        // [0, inputs): with --figures
  // Held by pointer because the once flag inside a FileOptimum can be neither copied nor moved, so
  // it could not sit directly in a growing vector.
  std::vector<std::unique_ptr<FileOptimum>> optima;       // [0, inputs): with optimal
  std::mutex outputLock;
  std::vector<std::string> outputProblems;  // under outputLock: figures and tables not written
};

// The facts of every project, the figure folder made and the projects'
// parameters written into it.
std::string prepareFigures(const BatchSettings& settings, BatchPlan& plan) {
  // An empty string means success here, so a run without figures and a dry run both pass without
  // touching the disk.
  if (settings.figures.empty() || settings.run.dryRun) return {};
  std::vector<std::string> paths;
  for (const RunInput& input : plan.inputs) paths.push_back(input.loaded.path);
  // The stems are made from all the paths, failed inputs included, so that stems[i] belongs to
  // inputs[i].
  const std::vector<std::string> stems = figureStems(paths);
  std::string projects = projectsHeader();
  // Sized for all inputs, since rows look facts up by input number; the entry of an input that did
  // not load keeps its defaults.
  plan.facts.resize(plan.inputs.size());
  for (std::size_t i = 0; i < plan.inputs.size(); ++i) {
    const LoadedInput& loaded = plan.inputs[i].loaded;
    if (!loaded.error.empty()) continue;
    plan.facts[i] = projectFacts(loaded.project, stems[i]);
    projects += projectsLine(loaded, plan.facts[i]);
  }
  return prepareFigureFolder(settings.figures, projects, settings.run.force || settings.run.resume);
}

// Takes the result of a write as it is: an empty string means it went well and adds nothing. The
// lock is needed because rows on several lanes can report at once.
void noteOutputProblem(BatchPlan& plan, const std::string& problem) {
  if (problem.empty()) return;
  std::lock_guard<std::mutex> held(plan.outputLock);
  plan.outputProblems.push_back(problem);
}

// A data file that cannot be written does not make the row an error. Its record is still returned,
// and the noted problem changes the exit status at the end of runBatch.
void writeFigureData(const BatchSettings& settings, BatchPlan& plan, const Row& row,
                     const RowFigures& figures) {
  const RunInput& input = plan.inputs[row.input];
  const ProjectFacts& facts = plan.facts[row.input];
  const std::string problem =
      writeFigureFile(settings.figures, figureDataName(facts, row),
                      figureDataText(input.loaded, facts, input.criticalPath, row,
                                     settings.durations.text, figures));
  noteOutputProblem(plan, problem);
}

// Copies only the path and the error of each input and leaves the member between them empty, so
// building the row list does not duplicate the loaded projects.
std::vector<LoadedInput> loadedOf(const BatchPlan& plan) {
  std::vector<LoadedInput> loaded;
  for (const RunInput& input : plan.inputs)
    loaded.push_back({input.loaded.path, {}, input.loaded.error});
  return loaded;
}

// The memory a row needs at least (planRowMemory).
std::uint64_t rowBytes(const BatchSettings& settings, const RunInput& input, const Row& row) {
  // A row whose input did not load evaluates nothing, and it has no project to plan for.
  if (isInputError(row)) return 0;
  return planRowMemory(0, input.loaded.project, settings.evaluators, settings.runs,
                       settings.maxStates)
      .least();
}

RowLimits rowLimits(const BatchSettings& settings, const LaneShare& share) {
  RowLimits limits;
  limits.evaluators = settings.evaluators;
  limits.maxStates = settings.maxStates;
  limits.runs = settings.runs;
  limits.memory = share.memory;
  // Stays unset unless the user gave a bound, which keeps a chosen limit apart from the default
  // one.
  if (settings.maxStatesGiven) limits.exactMaxStates = settings.maxStates;
  limits.durations = settings.durations;
  limits.figures = !settings.figures.empty();
  limits.pool = share.pool;
  limits.spillDirectory = share.spill;
  limits.stop = share.stop;
  return limits;
}

// Evaluates row r on one lane and returns its record. It runs on several lanes at once, so
// whatever it changes in the plan must belong to the lane or be guarded.
std::vector<Field> batchRecord(const BatchSettings& settings, BatchPlan& plan, int r,
                               const LaneShare& share, RowOutcome& outcome) {
  const Row& row = plan.rows[r];
  const RunInput& input = plan.inputs[row.input];
  // Must come before the evaluation, which needs a loaded project. The record is written without a
  // critical path or figures, and the row counts as failed.
  if (isInputError(row)) {
    outcome.failed = true;
    return rowRecord(input.loaded, std::nullopt, row, settings.durations.text, nullptr,
                     settings.evaluators);
  }
  // Built on the lane's first real row and then used again. No lock is taken, so a lane must not
  // run two rows at the same time.
  std::unique_ptr<RowWorkspace>& workspace = plan.workspaces[share.lane];
  if (!workspace) workspace = std::make_unique<RowWorkspace>();
  const RowPolicy which{input.streamName, row.switching, row.pairs,
                        row.policy,       settings.seed, settings.policyClass};
  // With given policies the row's policy number is an index into that list, so the grid must not
  // count more policies than were given.
  RowFigures figures =
      settings.given.empty()
          ? evaluateRow(input.loaded.project, which, *workspace, rowLimits(settings, share))
          : evaluateGivenRow(input.loaded.project, which, settings.given[row.policy], *workspace,
                             rowLimits(settings, share));
  // A failed spill makes the row an error even where the figures carry no error text.
  outcome.failed = !figures.error.empty() || spillFailed(figures);
  outcome.shortOfMemory = shortOfMemory(figures);
  // The optimum belongs to the file, not to the row's policy. The first good row of a file
  // computes it with its own lane's memory and pool, other rows of that file wait in call_once,
  // and then each copies the result. With six rows for one file, it is computed once and copied
  // six times. Should the computation throw, the flag stays unset and the next row tries again.
  if (settings.evaluators.optimal && !outcome.failed) {
    FileOptimum& file = *plan.optima[row.input];
    std::call_once(file.once, [&] {
      file.figures = optimalFigures(input.loaded.project, settings.durations, share.memory,
                                    share.pool, settings.optimalPolicy, input.streamName);
      // Noted inside the once block, so a table that was not written is reported once per file and
      // not once per row.
      if (!file.figures.tableProblem.empty())
        noteOutputProblem(plan, input.loaded.path + ": " + file.figures.tableProblem);
    });
    figures.optimal = file.figures;
  }
  if (figures.figureData) writeFigureData(settings, plan, row, figures);
  return rowRecord(input.loaded, input.criticalPath, row, settings.durations.text, &figures,
                   settings.evaluators);
}

std::string describeRow(const BatchPlan& plan, int r) {
  const Row& row = plan.rows[r];
  const RunInput& input = plan.inputs[row.input];
  if (isInputError(row)) return input.loaded.error;
  const RowKey key = rowKey(input.loaded, row);
  return input.loaded.path + " (" + key.switching + ", " + key.pairs + ", policy " +
         std::to_string(row.policy) + "): the row is an error";
}

// Fills keys, costs and bytes in step with plan.rows, so that element r of each describes row r.
// The callbacks keep references to settings and plan, so both must outlive the front end.
RowFrontEnd batchFrontEnd(const BatchSettings& settings, BatchPlan& plan) {
  RowFrontEnd f;
  f.program = "srcpsp-batch";
  f.columns = columnNames(settings.evaluators);
  f.settings = batchSettingList(settings);
  for (const Row& row : plan.rows) {
    const RunInput& input = plan.inputs[row.input];
    f.keys.push_back(rowKey(input.loaded, row));
    f.costs.push_back(rowCost(input.loaded.project.activityCount, isInputError(row),
                              settings.evaluators, settings.runs));
    f.bytes.push_back(rowBytes(settings, input, row));
  }
  f.leastBytes = settings.evaluators.sim ? simulationBytes(settings.runs) : 0;
  f.secondsPerCost = 1e-7;
  // One slot per possible lane: with 8 threads and 2 rows at once there are 8. The size must not
  // change while rows run, because batchRecord holds a reference into the vector.
  plan.workspaces.resize(std::max(settings.run.threads, settings.run.rowsAtOnce));
  f.evaluate = [&settings, &plan](int r, const LaneShare& share, RowOutcome& outcome) {
    return batchRecord(settings, plan, r, share, outcome);
  };
  f.failedRow = [&settings, &plan](int r, const std::string& message) {
    return failedRowRecord(plan.inputs[plan.rows[r].input].loaded, plan.rows[r],
                           settings.durations.text, message, settings.evaluators);
  };
  // Frees the lane's workspace; batchRecord builds a new one if the lane gets another row.
  f.forget = [&plan](int lane) { plan.workspaces[lane].reset(); };
  f.describe = [&plan](int r) { return describeRow(plan, r); };
  return f;
}

// The first given policy that is not one of a file's project, as a message.
std::string givenPolicyFault(const BatchSettings& settings, const BatchPlan& plan) {
  // Calling an empty std::function would throw, so without a check there is nothing to report.
  if (!settings.givenFault) return {};
  for (const RunInput& input : plan.inputs) {
    if (!input.loaded.error.empty()) continue;
    for (const GivenPolicy& given : settings.given)
      if (std::string fault = settings.givenFault(input.loaded.project, given); !fault.empty())
        return "--evaluate-policy: " + given.name + ": " + fault + " (" + input.loaded.path + ")";
  }
  return {};
}

}  // namespace

int runBatch(const BatchSettings& settings, const std::atomic<bool>& stop, std::ostream& err) {
  // No row could ever fit in this case, so the run is refused before any input is loaded.
  if (settings.evaluators.sim && simulationBytes(settings.runs) > settings.run.memory) {
    err << "srcpsp-batch: --runs " << settings.runs << " needs " << simulationBytes(settings.runs)
        << " bytes for the simulated makespans, more than --memory " << settings.run.memory << "\n";
    return exitUsage;
  }
  BatchPlan plan;
  plan.inputs = loadRunInputs(settings.run);
  if (const std::string refused = lawRefusal(plan.inputs, settings.durations); !refused.empty()) {
    err << "srcpsp-batch: " << refused << "\n";
    return exitUsage;
  }
  if (const std::string fault = givenPolicyFault(settings, plan); !fault.empty()) {
    err << "srcpsp-batch: " << fault << "\n";
    return exitUsage;
  }
  const std::string tooMany = buildRowList(loadedOf(plan), settings.grid, plan.rows);
  if (!tooMany.empty()) {
    err << "srcpsp-batch: " << tooMany << "\n";
    return exitUsage;
  }
  // One entry per input, made before the lanes start, so that rows only look entries up and never
  // add them.
  if (settings.evaluators.optimal) {
    for (std::size_t i = 0; i < plan.inputs.size(); ++i)
      plan.optima.push_back(std::make_unique<FileOptimum>());
  }
  if (!settings.optimalPolicy.empty() && !settings.evaluators.optimal) {
    err << "srcpsp-batch: --optimal-policy needs optimal among --evaluate\n";
    return exitUsage;
  }
  // From here on the disk is changed, which is why the usage checks stand above.
  if (const std::string unusable = prepareTableFolder(settings.optimalPolicy); !unusable.empty()) {
    err << "srcpsp-batch: " << unusable << "\n";
    return exitFailed;
  }
  if (const std::string unusable = prepareFigures(settings, plan); !unusable.empty()) {
    err << "srcpsp-batch: " << unusable << "\n";
    return exitFailed;
  }
  int status = runRows(settings.run, batchFrontEnd(settings, plan), stop, err);
  // Read without the lock, once runRows has returned.
  for (const std::string& problem : plan.outputProblems) err << "srcpsp-batch: " << problem << "\n";
  // A lost figure file or table turns a good run into a failed one, but does not hide a status
  // that already tells of something else.
  if (status == exitOk && !plan.outputProblems.empty()) status = exitFailed;
  // The stop flag is tested as well as the status, since it can be set after the last row has
  // ended.
  if (settings.figures.empty() || settings.run.dryRun || status == exitInterrupted || stop)
    return status;
  const int drawn = drawFigures(settings.figures, settings.run.threads, settings.quiet, err);
  // The drawing's result counts only where the rows went well: rows ok and drawing 1 gives 1,
  // while failed rows keep their own status.
  return status == exitOk ? drawn : status;
}

}  // namespace srcpsp
