#include "app/session.h"

#include <unistd.h>

#include <optional>
#include <string>

#include "evaluation/evaluation_report.h"
#include "evaluation/state_generation.h"
#include "policy/policy_tables.h"
#include "policy/priority_list.h"
#include "policy/ss_pairs.h"
#include "policy/start_tables.h"
#include "project/activity_set.h"
#include "project/precedence.h"
#include "project/project_file.h"
#include "project/project_reader.h"
#include "project/rates.h"
#include "simulation/simulation_report.h"
#include "parallel/worker_count.h"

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

std::string inputEnded(const Question& question) {
  return "The input ended where " + std::string(question.answer) + " was expected.";
}

std::string megabytes(std::uint64_t bytes) {
  return std::to_string((bytes + 999999) / 1000000) + " MB";
}

// Why the project of the dialogue's answers cannot be used, if it cannot.
std::optional<std::string> loadProject(Console& console, const SessionSettings& settings,
                                       Project& project) {
  int datasetChoice = 0, projectNumber = 0;
  if (!askWholeNumber(console, datasetQuestion, datasetChoice)) return inputEnded(datasetQuestion);
  const Question& numberQuestion = datasetChoice == 0 ? j30Question : j120Question;
  if (!askWholeNumber(console, numberQuestion, projectNumber)) return inputEnded(numberQuestion);
  const std::string path = projectFilePath(datasetChoice, projectNumber);
  std::string text;
  const FileLoad load =
      path.empty() ? FileLoad::cannotOpen : loadProjectText(settings.dataRoot + "/" + path, text);
  if (load == FileLoad::cannotOpen)
    return "Unable to open project file number:" + std::to_string(projectNumber) + ".";
  if (load != FileLoad::loaded)
    return "Project file " + path +
           (load == FileLoad::tooLarge ? " is too large to be a project." : " could not be read.");
  ProjectReading reading = readProject(text);
  if (reading.error)
    return "Project file " + path + ", line " + std::to_string(reading.error->line) + ": " +
           reading.error->what + ".";
  project = std::move(reading.project);
  return std::nullopt;
}

std::string storeTooLarge(const Project& project, int blockCount, const SessionSettings& settings) {
  const std::uint64_t needed = stateStoreBytes(project.activityCount, project.resourceCount,
                                               blockCount, settings.stateCapacity);
  return "The project is too large for memory: the exact evaluation needs " + megabytes(needed) +
         ", more than the " + megabytes(settings.memoryBudget) + " available.";
}

std::string stateOverflow(int capacity) {
  return "Number of states (" + std::to_string(capacity) + ") exceeds maximum number of states (" +
         std::to_string(capacity) + ").";
}

std::string cannotFinish(const SimulationResult& simulation) {
  return "The policy cannot finish the project: in simulated run " +
         std::to_string(simulation.stalledRun + 1) + " nothing is in progress and activity " +
         std::to_string(simulation.blockedActivity) + " can never start.";
}

const char* const endlessPasses =
    "The switching passes would never end: with this switching parameter the random draws "
    "repeat before one stops them; choose a smaller one.";

}  // namespace

SessionSettings defaultSessionSettings() {
  SessionSettings settings;
  const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGE_SIZE);
  settings.memoryBudget =
      pages > 0 && pageSize > 0 ? static_cast<std::uint64_t>(pages) * pageSize : 1ull << 32;
  settings.workers = hardwareWorkers();
  return settings;
}

std::string projectFilePath(int datasetChoice, int projectNumber) {
  const std::string number = std::to_string(projectNumber);
  if (number.size() > 9) return {};
  return (datasetChoice == 0 ? "PROJECTS_J30/J30_" : "PROJECTS_J120/J120_") + number + ".RCP";
}

int runSession(Console& console, const SessionSettings& settings) {
  Project project;
  if (const auto stop = loadProject(console, settings, project)) return fatalStop(console, *stop);
  const ActivitySetTables sets = buildActivitySetTables(project.activityCount);
  const std::vector<double> rate = computeRates(project);

  StateStore store;
  const int n = project.activityCount;
  if (createStateStore(store, n, project.resourceCount, sets.blockCount, settings.stateCapacity,
                       settings.memoryBudget) != StoreCreation::created)
    return fatalStop(console, storeTooLarge(project, sets.blockCount, settings));

  double switchingParameter = 0.0, pairParameter = 0.0;
  if (!askParameter(console, switchingQuestion, switchingParameter))
    return fatalStop(console, inputEnded(switchingQuestion));
  if (!askParameter(console, pairQuestion, pairParameter))
    return fatalStop(console, inputEnded(pairQuestion));

  RandomSource source;
  const PriorityDrawing drawing = drawPriorityList(n, switchingParameter, source);
  if (drawing.endless) return fatalStop(console, endlessPasses);
  printPriorityList(console.out, drawing.priorityList);
  const PrecedenceRelations relations = buildPrecedenceRelations(project, sets);
  const std::vector<SsPair> ssPairs =
      drawSsPairs(project, sets, relations, drawing.priorityList, pairParameter, source);
  printSsPairs(console.out, ssPairs);
  const PolicyTables policy = buildPolicyTables(project, sets, drawing.priorityList, ssPairs);
  const StartRuleTables tables = makeStartRuleTables(project, sets, rate, relations, policy);

  const Generation generation = generateStates(store, tables, &console.out);
  if (generation.overflow) return fatalStop(console, stateOverflow(settings.stateCapacity));
  printEvaluationReport(console.out, project,
                        reportedState(store, generation.currentBuffer, project));

  const SimulationResult simulation =
      simulatePolicy(tables, source, settings.simulationRuns, settings.workers);
  if (simulation.stalled) return fatalStop(console, cannotFinish(simulation));
  printSimulationReport(console.out, srcpsp::simulationRuns, simulation.meanMakespan);
  finalPrompt(console);
  return 0;
}

}  // namespace srcpsp
