/*
 * Runs a policy search over a set of project files. runSearch vets the settings, loads the inputs,
 * opens the optional trace and hands runRows a front end whose callbacks compute, describe or fail
 * a row by its index. The callbacks share one SearchPlan: inputs they read, a workspace for each
 * lane, and a trace file guarded by a lock. Refusals come before the trace is opened, so a
 * rejected run leaves an existing trace untouched.
 */
#include "search/search_run.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "experiment/output_file.h"
#include "experiment/settings_list.h"
#include "runner/stop_messages.h"
#include "search/policy_text.h"
#include "search/search_record.h"

namespace srcpsp {
namespace {

const char* const program = "srcpsp-search";
// RowTrace pushes its fields in this order.
const char* const traceColumns[] = {"file", "step", "evaluations", "schedules", "seconds", "best"};

// Lives in runSearch for the whole run, and the front end's callbacks hold references to it.
// Workspaces are told apart by lane and need no lock; the trace file is written from several rows
// and does.
struct SearchPlan {
  std::vector<RunInput> inputs;
  std::vector<std::unique_ptr<RowWorkspace>> workspaces;  // per lane
  OutputFile trace;
  std::mutex traceLock;
};

// Zero and negative budgets both mean no limit: 500 gives "500", 0 gives "none".
std::string budgetText(long long value) { return value > 0 ? std::to_string(value) : "none"; }

const char* rowMethodName(const SearchRowSettings& row) {
  return row.policy ? "given" : methodName(row.method);
}

// The settings that decide the rows (settings_list.h).
SettingList searchSettingList(const SearchRunSettings& s) {
  const SearchRowSettings& row = s.row;
  SettingList list = programSettings(program);
  const char* fitness = row.automaticFitness                    ? "auto"
                        : row.fitness == FitnessKind::simulated ? "sim"
                                                                : "exact";
  list.insert(list.end(), {{"method", rowMethodName(row)},
                           {"fitness", fitness},
                           {"runs-per-eval", std::to_string(row.runsPerEvaluation)},
                           {"budget-evals", budgetText(row.budget.evaluations)},
                           {"budget-schedules", budgetText(row.budget.schedules)},
                           {"time-limit",
                            row.budget.seconds > 0 ? numberField(row.budget.seconds).text : "none"},
                           {"seed", std::to_string(row.seed)},
                           {"runs", std::to_string(row.runs)},
                           {"max-states", std::to_string(row.maxStates)}});
  // These two entries appear only when set, unlike the entries around them.
  if (row.policy) list.push_back({"evaluate-policy", policyText(*row.policy)});
  if (row.optimal) list.push_back({"optimal", "yes"});
  list.push_back({"class", std::string(className(row.policyClass))});
  // The names are joined in a fixed order, so exact and pert chosen together give "exact,pert".
  std::string final;
  for (const auto& [chosen, name] :
       {std::pair{row.final.exact, "exact"}, std::pair{row.final.sim, "sim"},
        std::pair{row.final.pert, "pert"}})
    if (chosen) final.append(final.empty() ? "" : ",").append(name);
  list.push_back({"final", final});
  list.push_back({"baseline", row.baseline ? "yes" : "no"});
  list.push_back({"durations", row.durations.text});
  return list;
}

std::vector<std::string> traceColumnNames() {
  return std::vector<std::string>(std::begin(traceColumns), std::end(traceColumns));
}

// The trace's lines of one row, in the run's format.
struct RowTrace {
  // Both references outlive the trace, which exists only while searchedRecord handles its row.
  const SearchRunSettings& settings;
  const std::string& file;
  // Gathered in memory and written in one piece after the search, so rows running at once do not
  // mix their lines.
  std::string lines;
  long long steps = 0;
  void operator()(const TracePoint& p) {
    lines += recordLine(settings.run.format, traceColumnNames(),
                        {textField(file), wholeField(steps++), wholeField(p.evaluations),
                         wholeField(p.schedules), numberField(p.seconds), numberField(p.best)});
  }
};

// A rough weight of the row. With 30 activities, 1000 evaluations and 100 runs it is 900 * 1000 +
// 60 * 100 = 906000. An unreadable input counts 1, and a search without an evaluation budget is
// weighed as if it had 1000.
std::uint64_t rowCost(const SearchRunSettings& s, const RunInput& input) {
  if (!input.loaded.error.empty()) return 1;
  // Widened before multiplying, as the products could leave the range of int.
  const std::uint64_t n = static_cast<std::uint64_t>(input.loaded.project.activityCount);
  const std::uint64_t evaluations =
      s.row.budget.evaluations > 0 ? static_cast<std::uint64_t>(s.row.budget.evaluations) : 1000;
  return n * n * evaluations + 2 * n * static_cast<std::uint64_t>(s.row.runs);
}

std::vector<Field> searchedRecord(const SearchRunSettings& s, SearchPlan& plan, int r,
                                  const LaneShare& share, RowOutcome& outcome) {
  const RunInput& input = plan.inputs[r];
  outcome.failed = !input.loaded.error.empty();
  if (outcome.failed) return failedSearchRecord(input, s.row, input.loaded.error);
  const auto start = std::chrono::steady_clock::now();
  // The lane's first row makes the workspace and later rows reuse it, until forget drops it.
  std::unique_ptr<RowWorkspace>& workspace = plan.workspaces[share.lane];
  if (!workspace) workspace = std::make_unique<RowWorkspace>();
  RowTrace trace{s, input.loaded.path, {}};
  // std::ref matters here: std::function copies what it is given, and a copy would collect the
  // lines while trace.lines stayed empty. Without a trace file the function is empty.
  const std::function<void(const TracePoint&)> traced =
      s.trace.empty() ? std::function<void(const TracePoint&)>() : std::ref(trace);
  const SearchFigures figures =
      searchRow(input.loaded.project, input.streamName, s.row, share, *workspace, traced);
  if (!trace.lines.empty()) {
    std::lock_guard<std::mutex> held(plan.traceLock);
    appendWhole(plan.trace, trace.lines);
  }
  // The same conditions make searchRecord write the status "error"; the two must be kept alike.
  outcome.failed = !figures.best.error.empty() || !figures.baseline.error.empty() ||
                   spillFailed(figures.best) || spillFailed(figures.baseline);
  outcome.shortOfMemory = shortOfMemory(figures.best) || shortOfMemory(figures.baseline);
  // Taken after the trace is appended, so the row's seconds include any wait for the lock.
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return searchRecord(input, s.row, figures, seconds);
}

// Keys, costs and bytes are filled side by side, one entry for each input, so that index r means
// the same row in them and in the callbacks. The callbacks capture settings and plan by reference,
// and both must outlive the front end.
RowFrontEnd searchFrontEnd(const SearchRunSettings& settings, SearchPlan& plan) {
  RowFrontEnd f;
  f.program = program;
  f.columns = searchColumnNames(settings.row.optimal);
  f.settings = searchSettingList(settings);
  for (const RunInput& input : plan.inputs) {
    f.keys.push_back(searchRowKey(input));
    f.costs.push_back(rowCost(settings, input));
    // An input that failed to load is answered with a failed record and needs no simulation
    // memory.
    f.bytes.push_back(input.loaded.error.empty() ? searchRowBytes(settings.row) : 0);
  }
  f.leastBytes = searchRowBytes(settings.row);
  f.secondsPerCost = 2e-8;
  // Sized for the larger of the two counts, since searchedRecord indexes it by lane without a
  // check. It has to happen before rows start: growing it later would move the pointers under
  // running lanes.
  plan.workspaces.resize(std::max(settings.run.threads, settings.run.rowsAtOnce));
  f.evaluate = [&settings, &plan](int r, const LaneShare& share, RowOutcome& outcome) {
    return searchedRecord(settings, plan, r, share, outcome);
  };
  f.failedRow = [&settings, &plan](int r, const std::string& message) {
    return failedSearchRecord(plan.inputs[r], settings.row, message);
  };
  f.forget = [&plan](int lane) { plan.workspaces[lane].reset(); };
  f.describe = [&plan](int r) {
    const LoadedInput& loaded = plan.inputs[r].loaded;
    return loaded.error.empty() ? loaded.path + ": the row is an error" : loaded.error;
  };
  return f;
}

// A given policy must be one of its one project's class.
std::string givenPolicyFault(const SearchRunSettings& settings, const SearchPlan& plan) {
  // A policy lists the activities of one project, so it cannot be checked against several.
  if (plan.inputs.size() != 1)
    return "--evaluate-policy takes one project file, found " + std::to_string(plan.inputs.size());
  const LoadedInput& loaded = plan.inputs[0].loaded;
  // An unreadable file is no fault of the policy; it becomes a failed row later.
  if (!loaded.error.empty()) return {};
  const std::string fault = policyFault(buildSearchSpace(loaded.project), *settings.row.policy);
  return fault.empty() ? fault : "--evaluate-policy: " + fault + " (" + loaded.path + ")";
}

// A law that cannot hold for a file, or that the exact chain cannot take
// under --fitness exact.
std::string lawFault(const SearchRowSettings& row, const std::vector<RunInput>& inputs) {
  if (std::string refused = lawRefusal(inputs, row.durations); !refused.empty()) return refused;
  // Only a fitness fixed to exact obliges the chain to take the law.
  if (row.automaticFitness || row.fitness != FitnessKind::exact) return {};
  for (const RunInput& input : inputs) {
    if (!input.loaded.error.empty()) continue;
    std::string message;
    // A model that cannot be built is passed over and its message dropped, as lawRefusal has
    // already been asked about these inputs.
    const auto model = durationModelFor(input.loaded.project, row.durations, message);
    if (model && !chainTakes(ChainKind::exact, *model))
      return "--fitness exact: " + notMarkovianMessage(row.durations.text) +
             " Choose --fitness sim or auto.";
  }
  return {};
}

// A new trace, or with --resume the old one continued: its header and
// settings checked, a torn last line cut off.
std::string openTrace(const SearchRunSettings& s, SearchPlan& plan) {
  // No trace wanted, or a dry run: nothing is opened, and the empty string reports no problem.
  if (s.trace.empty() || s.run.dryRun) return {};
  OutputRequest request{
      s.trace, s.run.format, traceColumnNames(), s.run.resume, s.run.force, searchSettingList(s),
      {}};
  // One project writes many lines under the same file name, so that name does not identify a line.
  request.checks.keyed = false;
  return openOutput(request, plan.trace);
}

}  // namespace

int runSearch(const SearchRunSettings& settings, const std::atomic<bool>& stop, std::ostream& err) {
  // Depends on the settings alone, so it is asked before any input is loaded.
  if (simulationBytes(settings.row.runs) > settings.run.memory) {
    err << program << ": --runs " << settings.row.runs << " needs "
        << simulationBytes(settings.row.runs)
        << " bytes for the simulated makespans, more than --memory " << settings.run.memory << "\n";
    return exitUsage;
  }
  SearchPlan plan;
  plan.inputs = loadRunInputs(settings.run);
  if (const std::string refused = lawFault(settings.row, plan.inputs); !refused.empty()) {
    err << program << ": " << refused << "\n";
    return exitUsage;
  }
  if (settings.row.policy) {
    const std::string fault = givenPolicyFault(settings, plan);
    if (!fault.empty()) {
      err << program << ": " << fault << "\n";
      return exitUsage;
    }
  }
  const std::string traceProblem = openTrace(settings, plan);
  // The notes are printed even when opening failed, ahead of the problem itself.
  for (const std::string& note : plan.trace.notes) err << program << ": " << note << "\n";
  if (!traceProblem.empty()) {
    err << program << ": " << traceProblem << "\n";
    closeOutput(plan.trace);
    return exitFailed;
  }
  // Rows append to the trace while runRows works, so it is closed only after the call returns.
  const int status = runRows(settings.run, searchFrontEnd(settings, plan), stop, err);
  closeOutput(plan.trace);
  return status;
}

}  // namespace srcpsp
