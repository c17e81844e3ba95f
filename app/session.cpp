/*
 * Runs one interactive session from first question to final prompt. Answers pick a project file,
 * the loaded project sizes a workspace, two more answers shape the random policy, and runCase does
 * the computing while hooks print its intermediate results. A step that fails yields a message,
 * which runSession hands to fatalStop, whose result becomes the return value. One CaseLimits value
 * is shared by preparation, the run and the messages, so the limits quoted are those applied.
 */
#include "app/session.h"

#include <unistd.h>

#include <optional>
#include <string>

#include "evaluation/evaluation_report.h"
#include "parallel/worker_count.h"
#include "policy/priority_list.h"
#include "policy/ss_pairs.h"
#include "project/project_file.h"
#include "runner/stop_messages.h"
#include "simulation/simulation_report.h"

namespace srcpsp {
namespace {

const Question datasetQuestion{"Use J30 dataset (0) or J120 dataset (1):", "the dataset"};
const Question j30Question{"Choose a project of the J30 dataset (1-480):", "the project number"};
const Question j120Question{"Choose a project of the J120 dataset (1-600):", "the project number"};
const Question switchingQuestion{
    "Choose a number in (0;1) in order to determine how many random switches take place in order "
    "to construct the random priority list (smaller = less switching):",
    "the switching parameter"};
const Question pairQuestion{
    "Choose a number in (0;1) in order to determine how many SS pairs are generated (smaller = "
    "less pairs):",
    "the pair parameter"};

// For datasetQuestion this gives "The input ended where the dataset was expected."
std::string inputEnded(const Question& question) {
  return "The input ended where " + std::string(question.answer) + " was expected.";
}

// Why the project of the dialogue's answers cannot be used, if it cannot.
std::optional<std::string> askForProject(Console& console, const SessionSettings& settings,
                                         Project& project) {
  // The caller's project is assigned only after every check has passed; on an early return it
  // stays as it was.
  int datasetChoice = 0, projectNumber = 0;
  if (!askWholeNumber(console, datasetQuestion, datasetChoice)) return inputEnded(datasetQuestion);
  const Question& numberQuestion = datasetChoice == 0 ? j30Question : j120Question;
  if (!askWholeNumber(console, numberQuestion, projectNumber)) return inputEnded(numberQuestion);
  const std::string path = projectFilePath(datasetChoice, projectNumber);
  ProjectLoad load;
  // An empty path opens no file, and the default-made load then goes through the same checks as a
  // real one.
  if (!path.empty()) load = loadProjectFile(settings.dataRoot + "/" + path);
  if (load.load == FileLoad::cannotOpen)
    return "Unable to open project file number:" + std::to_string(projectNumber) + ".";
  if (!usable(load)) return loadFailure(load, path);
  project = std::move(load.project);
  return std::nullopt;
}

std::string storeTooLarge(const Project& project, const CaseLimits& limits) {
  return "The project is too large for memory: the exact evaluation needs " +
         megabytesText(storeBytesFor(project, limits)) + ", more than the " +
         megabytesText(limits.memoryBudget) + " available.";
}

// Leaves the pool unset, since settings hold only a thread count; runSession adds the pointer once
// it has created the pool.
CaseLimits limitsOf(const SessionSettings& settings) {
  CaseLimits limits;
  limits.maxStates = settings.stateCapacity;
  limits.simulationRuns = settings.simulationRuns;
  limits.memoryBudget = settings.memoryBudget;
  return limits;
}

// The printing the dialogue does while its case runs.
CaseHooks dialogueHooks(Console& console, const Project& project) {
  // The hooks keep references to console and project, so both must outlive the runCase call that
  // receives them.
  CaseHooks hooks;
  hooks.policyDrawn = [&console](const DrawnPolicy& policy) {
    printPriorityList(console.out, policy.priorityList);
    printSsPairs(console.out, policy.ssPairs);
  };
  hooks.progress = &console.out;
  hooks.mergedEvaluated = [&console, &project](const Generation& generation) {
    printEvaluationReport(console.out, project, generation.reported);
  };
  return hooks;
}

std::string stopMessage(const CaseOutcome& outcome, const CaseLimits& limits) {
  switch (outcome.stop) {
    case CaseStop::endlessPasses:
      return endlessPassesMessage;
    case CaseStop::stateOverflow:
      return stateOverflowMessage(limits.maxStates);
    case CaseStop::stalled:
      return cannotFinishMessage(outcome.simulated);
    // Both give empty text: runSession words a store that is too large itself, straight after
    // prepareWorkspace.
    case CaseStop::storeTooLarge:
    case CaseStop::none:
      break;
  }
  return {};
}

}  // namespace

SessionSettings defaultSessionSettings() {
  SessionSettings settings;
  const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGE_SIZE);
  // sysconf returns -1 on failure, and the budget is then 4 GiB. The cast comes before the product
  // so that it is computed in 64 bits: 4194304 pages of 4096 bytes give 17179869184.
  settings.memoryBudget =
      pages > 0 && pageSize > 0 ? static_cast<std::uint64_t>(pages) * pageSize : 1ull << 32;
  settings.workers = hardwareWorkers();
  return settings;
}

std::string projectFilePath(int datasetChoice, int projectNumber) {
  const std::string number = std::to_string(projectNumber);
  // A minus sign counts as a character. Choice 0 with number 12 gives PROJECTS_J30/J30_12.RCP; any
  // choice but 0 selects J120.
  if (number.size() > 9) return {};
  return (datasetChoice == 0 ? "PROJECTS_J30/J30_" : "PROJECTS_J120/J120_") + number + ".RCP";
}

int runSession(Console& console, const SessionSettings& settings) {
  Project project;
  if (const auto stop = askForProject(console, settings, project)) return fatalStop(console, *stop);
  CaseLimits limits = limitsOf(settings);
  const WorkerPoolHandle pool = createWorkerPool(settings.workers);
  // A borrowed pointer: the handle above must live until runCase has returned.
  limits.pool = pool.get();
  CaseWorkspace workspace;
  // Done before the two parameter questions, so a project that cannot fit stops the session
  // without asking them.
  if (prepareWorkspace(workspace, project, limits) == CaseStop::storeTooLarge)
    return fatalStop(console, storeTooLarge(project, limits));

  CaseRequest request;
  if (!askParameter(console, switchingQuestion, request.answers.switching))
    return fatalStop(console, inputEnded(switchingQuestion));
  if (!askParameter(console, pairQuestion, request.answers.pairs))
    return fatalStop(console, inputEnded(pairQuestion));

  const CaseOutcome outcome =
      runCase(project, request, workspace, limits, dialogueHooks(console, project));
  if (outcome.stop != CaseStop::none) return fatalStop(console, stopMessage(outcome, limits));
  printSimulationReport(console.out, outcome.simulated.completedRuns,
                        outcome.simulated.meanMakespan);
  finalPrompt(console);
  return 0;
}

}  // namespace srcpsp
