/*
 * Computes each project's figures twice and compares them: dialogueFigures makes the separate
 * calls for policy, states and simulation, while evaluateRow does the whole row in a reused
 * workspace. expectRowsAsDialogue spreads the projects over a worker pool, keeps one message per
 * project and checks them after the loop. The tests differ in the files, answers and state limits
 * they pass, and are skipped without the datasets.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "evaluation/state_generation.h"
#include "experiment/natural_order.h"
#include "experiment/row_evaluation.h"
#include "parallel/worker_count.h"
#include "parallel/worker_pool.h"
#include "policy/drawn_policy.h"
#include "tests/policy_fixture.h"
#include "tests/test_support.h"

// The policy-0 row of a batch holds the dialogue's numbers: the figures of
// the calls the dialogue's session makes, one fresh store per project,
// against evaluateRow with one store per worker reused from project to
// project, to the bit.

// ctest label threads: BatchAgainstDialogue

namespace srcpsp {
namespace {

namespace fs = std::filesystem;

constexpr int runs = 10000;

// An overflow leaves probability and makespan at 0.0, which is also what value_or(0.0) yields in
// the comparison for a row without these figures.
struct DialogueFigures {
  bool endless = false;
  bool overflow = false;
  double probability = 0.0, makespan = 0.0, simulatedMean = 0.0;
  bool stalled = false;
};

// The session's run sequence, store creation to simulation, step by step.
DialogueFigures dialogueFigures(const Project& project, double switching, double pairs,
                                int capacity) {
  DialogueFigures figures;
  const auto policy = drawPolicy(project, Answers{switching, pairs});
  // Sets the field and tests it at once: an endless policy returns before a store is made, with
  // the other figures at their defaults.
  if ((figures.endless = policy->endless)) return figures;
  StateStore store;
  EXPECT_EQ(createStateStore(store, project.activityCount, project.resourceCount,
                             policy->sets.blockCount, capacity, std::uint64_t{1} << 40),
            StoreCreation::created);
  const Generation generation = generateStates(store, policy->tables, nullptr);
  if (!(figures.overflow = generation.overflow)) {
    figures.probability = generation.reported.probability;
    figures.makespan = generation.reported.time;
  }
  // simulatePolicy moves the source it is given past all the runs, so it gets a copy and the
  // policy's own source stays where it was.
  RandomSource source = policy->source;
  const SimulationResult simulation = simulatePolicy(policy->tables, source, runs, 1);
  figures.stalled = simulation.stalled;
  // A stall returns before the mean is worked out, so this is then 0.0.
  figures.simulatedMean = simulation.meanMakespan;
  return figures;
}

// Stricter than ==, which takes 0.0 and -0.0 as equal; two not-a-numbers of the same bits match.
std::uint64_t bits(double value) { return std::bit_cast<std::uint64_t>(value); }

void expectRowsAsDialogue(const std::vector<std::string>& paths, double switching, double pairs,
                          int capacity) {
  ASSERT_FALSE(paths.empty());
  const WorkerPoolHandle pool = createWorkerPool(std::min(hardwareWorkers(), 8));
  // Indexed by the worker that runs a body, so that bodies running at once do not share a store,
  // yet each store serves one project after another.
  std::vector<RowWorkspace> workspaces(workerCount(pool.get()));
  RowLimits limits;
  limits.maxStates = capacity;
  limits.runs = runs;
  limits.memory = std::uint64_t{1} << 40;
  // One element per project, written by that project's body alone, so no lock is needed. The
  // checks wait for the end of the loop and report in path order.
  std::vector<std::string> failures(paths.size());
  parallelFor(pool.get(), static_cast<long long>(paths.size()), [&](long long i, int worker) {
    const Project project = testing::readProjectFile(paths[i]);
    if (project.activityCount == 0) return void(failures[i] = "cannot be read");
    const DialogueFigures dialogue = dialogueFigures(project, switching, pairs, capacity);
    const RowPolicy which{"unused", switching, pairs, 0, 1};
    const RowFigures row = evaluateRow(project, which, workspaces[worker], limits);
    // Figures beyond the range of doubles (inner activities of duration 0)
    // make the row an error where the dialogue prints them.
    const bool finite = (dialogue.overflow || (std::isfinite(dialogue.probability) &&
                                               std::isfinite(dialogue.makespan))) &&
                        (dialogue.stalled || std::isfinite(dialogue.simulatedMean));
    if (!dialogue.endless && !finite) {
      if (row.error.find("range of doubles") == std::string::npos)
        failures[i] = "figures beyond doubles without an error row";
      return;
    }
    // An endless policy must go with an error row, and no other policy may. This is tested first
    // because merged and sim are read only where the row has no error.
    const bool same = dialogue.endless == !row.error.empty() &&
                      (dialogue.endless ||
                       (dialogue.overflow == (row.merged->status == EvaluatorStatus::overflow) &&
                        bits(dialogue.probability) == bits(row.merged->probability.value_or(0.0)) &&
                        bits(dialogue.makespan) == bits(row.merged->makespan.value_or(0.0)) &&
                        dialogue.stalled == (row.sim->status == EvaluatorStatus::stall) &&
                        bits(dialogue.simulatedMean) == bits(row.sim->mean.value_or(0.0))));
    if (!same) failures[i] = "differs from the dialogue's figures";
  });
  for (std::size_t i = 0; i < paths.size(); ++i) EXPECT_EQ(failures[i], "") << paths[i];
}

// The extension is matched with its case, so .RCP is not .rcp. A folder is listed in no set order,
// hence the sort. Without a match the list is empty, on which expectRowsAsDialogue fails.
std::vector<std::string> filesOf(const std::string& folder, const std::string& extension) {
  std::vector<std::string> paths;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().extension() == extension) paths.push_back(entry.path().string());
  std::sort(paths.begin(), paths.end(), naturallyBefore);
  return paths;
}

TEST(BatchAgainstDialogue, EveryJ30Project) {
  SRCPSP_SKIP_WITHOUT_DATASETS();
  std::vector<std::string> paths;
  for (int k = 1; k <= 480; ++k)
    paths.push_back(testing::datasetsDir() + "/PROJECTS_J30/J30_" + std::to_string(k) + ".RCP");
  expectRowsAsDialogue(paths, 0.5, 0.5, dialogueMaxStates);
}

TEST(BatchAgainstDialogue, PattersonAndRanGenFiles) {
  SRCPSP_SKIP_WITHOUT_DATASETS();
  const std::string root = testing::datasetsDir();
  expectRowsAsDialogue(filesOf(root + "/patterson", ".rcp"), 0.5, 0.5, dialogueMaxStates);
  expectRowsAsDialogue(filesOf(root + "/rangen/RG30", ".rcp"), 0.5, 0.5, dialogueMaxStates);
  expectRowsAsDialogue(filesOf(root + "/rangen/RG30", ".rcp"), 0.2, 0.8, dialogueMaxStates);
  // Their chains overflow far below 100,000 states a level; fewer states keep
  // the test short and still compare the levels up to the overflow.
  expectRowsAsDialogue(filesOf(root + "/rangen/RG300", ".rcp"), 0.5, 0.5, 2000);
}

}  // namespace
}  // namespace srcpsp
