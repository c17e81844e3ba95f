#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "parallel/worker_count.h"
#include "policy/drawn_policy.h"
#include "project/project_file.h"
#include "runner/case_runner.h"
#include "simulation/simulation.h"
#include "tests/test_support.h"

// Every benchmark project through the library, policy, exact evaluation and
// simulation. The sweep runs from its own ctest entry (ctest -L sweep), which
// sets SRCPSP_SWEEP; in the ordinary test run these tests skip.
//
// Where the exact evaluation reports, it must agree with the simulated mean.
//
// Noise: the simulated mean has a standard error se, estimated from 64 equal
// batches of runs that continue one random source. With 63 degrees of freedom
// a deviation beyond 5.5 estimated se has a chance of 7e-7, so over the 3500
// comparisons of the sweep a correct evaluation fails by chance about once in
// 400 changes of the random stream.
//
// Merging: arrivals with equal finished sets are merged and go on with the
// activities in progress of the first arrival. Where resources let the
// history decide what runs, the merged state stands for paths it does not
// describe, and the exact figure is off by more than noise. Over J30 with
// 1,000,000 runs per policy the largest such gap is 6.5% (project 366,
// answers 0.2 and 0.8: exact 95.92, simulated 102.58); mergeAllowance adds a
// margin to it. The same policies with every resource ample stay within
// noise (under 0.25%), SS pairs included: there the finished set alone
// decides what runs, and those cases get no allowance.
//
// Discretisation: the simulation's durations come from 32768 discrete draws
// with a mean 2e-4 below the exponential mean and no tail beyond 10.4 means.

namespace srcpsp {
namespace {

bool sweepSelected() { return std::getenv("SRCPSP_SWEEP") != nullptr; }

#define SRCPSP_SKIP_UNLESS_SWEEP() \
  if (!sweepSelected()) GTEST_SKIP() << "the sweep runs on its own: ctest -L sweep"

const Answers j30Answers[] = {{0.5, 0.5}, {0.2, 0.8}, {0.8, 0.2}};
const Answers j120Answers[] = {{0.5, 0.5}};

constexpr int batches = 64;
constexpr double noiseBound = 5.5;       // standard errors
constexpr double mergeAllowance = 0.08;  // of the makespan, above the 6.5% measured
constexpr double discretisation = 1e-3;  // of the makespan
constexpr double probabilityRounding = 1e-9;
// Big J120 stores are touched as far as a level grows; the cap keeps the
// sweep's memory bounded on a machine with many threads.
constexpr int maxSweepThreads = 8;

int sweepRuns(int fallback) {
  const char* runs = std::getenv("SRCPSP_SWEEP_RUNS");
  return runs ? std::max(batches, std::atoi(runs) / batches * batches) : fallback;
}

// Each resource as large as all requirements together: no start ever waits
// for one.
Project withAmpleResources(const Project& p) {
  Project ample = p;
  for (int k = 0; k < p.resourceCount; ++k) {
    ample.availability[k] = 1.0;
    for (int i = 0; i < p.activityCount; ++i)
      ample.availability[k] += std::max(requirementRow(p, i)[k], 0.0);
  }
  return ample;
}

// The same priority list and pairs on the project with ample resources,
// simulated from the same source.
std::unique_ptr<DrawnPolicy> withAmpleResources(const DrawnPolicy& policy) {
  auto ample = makePolicy(withAmpleResources(policy.project), policy.priorityList, policy.ssPairs);
  ample->source = policy.source;
  return ample;
}

// The longest chain of mean durations: every run's makespan is at least the
// sum along any chain, so the expected makespan is at least this.
double criticalPathLength(const Project& p) {
  std::vector<double> finish(p.activityCount, 0.0);
  for (int round = 0; round < p.activityCount; ++round) {
    bool changed = false;
    for (int i = 0; i < p.activityCount; ++i) {
      const double start = finish[i];
      for (const int s : successorsOf(p, i)) {
        const double reached = start + std::max(p.duration[s], 0.0);
        if (reached > finish[s]) finish[s] = reached, changed = true;
      }
    }
    if (!changed) break;
  }
  return finish[p.activityCount - 1];
}

// What the exact evaluation and the simulation give for one policy.
struct Figures {
  bool storeCreated = false;
  bool overflow = false;
  double probability = 0.0;
  double exact = 0.0;
  bool resourcesReturned = true;
  bool stalled = false;
  double simulated = 0.0;
  double standardError = 0.0;
};

struct Outcome {
  bool readable = false;
  bool endless = false;
  double criticalPath = 0.0;
  Figures given;  // the project as read
  Figures ample;  // the same policy, every resource ample
};

// The merged chain through the case runner, as the dialogue evaluates it.
std::unique_ptr<DrawnPolicy> evaluateExactly(std::unique_ptr<DrawnPolicy> policy,
                                             CaseWorkspace& workspace, Figures& figures) {
  CaseLimits limits;
  limits.memoryBudget = std::uint64_t{1} << 40;
  limits.evaluators.sim = false;
  CaseOutcome outcome = evaluatePolicy(std::move(policy), workspace, limits);
  figures.storeCreated = outcome.merged != EvaluatorStatus::tooLarge;
  figures.overflow = outcome.merged == EvaluatorStatus::overflow;
  if (outcome.merged == EvaluatorStatus::ok || outcome.merged == EvaluatorStatus::stall) {
    const EvaluationResult& result = outcome.generation.reported;
    const Project& p = outcome.policy->project;
    figures.probability = result.probability;
    figures.exact = result.time;
    for (int k = 0; k < p.resourceCount; ++k)
      figures.resourcesReturned &= result.remaining[k] == p.availability[k];
  }
  return std::move(outcome.policy);
}

// Batches continue one source, so their runs are those of one long simulation.
void simulate(const StartRuleTables& tables, RandomSource source, int runs, Figures& figures) {
  std::vector<double> means;
  for (int b = 0; b < batches; ++b) {
    const SimulationResult result = simulatePolicy(tables, source, runs / batches, 1);
    if (result.stalled) return void(figures.stalled = true);
    means.push_back(result.meanMakespan);
  }
  double sum = 0.0, squares = 0.0;
  for (const double m : means) sum += m;
  figures.simulated = sum / batches;
  for (const double m : means) squares += (m - figures.simulated) * (m - figures.simulated);
  figures.standardError = std::sqrt(squares / (batches - 1) / batches);
}

// How each case runs: the simulated runs per policy, and whether the policy
// also runs with ample resources.
struct SweepPlan {
  int runs = 0;
  bool ample = false;
};

struct SweepCase {
  std::string file;
  int project = 0;
  Answers answers;
};

Outcome sweepCase(const SweepCase& c, const SweepPlan& plan, CaseWorkspace& workspace) {
  Outcome outcome;
  ProjectLoad load = loadProjectFile(c.file);
  if (!usable(load)) return outcome;
  outcome.readable = true;
  outcome.criticalPath = criticalPathLength(load.project);
  auto policy = drawPolicy(std::move(load.project), c.answers);
  outcome.endless = policy->endless;
  if (outcome.endless) return outcome;
  policy = evaluateExactly(std::move(policy), workspace, outcome.given);
  simulate(policy->tables, policy->source, plan.runs, outcome.given);
  if (!plan.ample) return outcome;
  auto ample = evaluateExactly(withAmpleResources(*policy), workspace, outcome.ample);
  simulate(ample->tables, ample->source, plan.runs, outcome.ample);
  return outcome;
}

// The cases spread over the hardware threads, each thread with its own store.
std::vector<Outcome> runSweep(const std::vector<SweepCase>& cases, const SweepPlan& plan) {
  std::vector<Outcome> outcomes(cases.size());
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    CaseWorkspace workspace;
    for (std::size_t k; (k = next++) < cases.size();)
      outcomes[k] = sweepCase(cases[k], plan, workspace);
  };
  const int threads = std::min(hardwareWorkers(), maxSweepThreads);
  std::vector<std::thread> pool;
  for (int w = 1; w < threads; ++w) pool.emplace_back(work);
  work();
  for (std::thread& thread : pool) thread.join();
  return outcomes;
}

std::vector<SweepCase> casesOf(const std::string& folder, const std::string& prefix, int projects,
                               const std::vector<Answers>& answers) {
  std::vector<SweepCase> cases;
  for (const Answers& a : answers)
    for (int k = 1; k <= projects; ++k)
      cases.push_back(
          {testing::datasetsDir() + "/" + folder + "/" + prefix + std::to_string(k) + ".RCP", k,
           a});
  return cases;
}

std::string where(const SweepCase& c) {
  char text[96];
  std::snprintf(text, sizeof text, "project %d, answers %g %g", c.project, c.answers.switching,
                c.answers.pairs);
  return text;
}

double gapOf(const Figures& f) { return std::fabs(f.exact - f.simulated); }

// Either an overflow or a full probability mass with every resource back,
// and an exact figure within noise and allowance of the simulated one.
void checkFigures(const std::string& at, const Figures& f, double criticalPath, double allowance) {
  ASSERT_TRUE(f.storeCreated) << at;
  ASSERT_FALSE(f.stalled) << at;
  EXPECT_TRUE(std::isfinite(f.simulated) && std::isfinite(f.standardError)) << at;
  EXPECT_GE(f.simulated + noiseBound * f.standardError, criticalPath * (1 - discretisation)) << at;
  if (f.overflow) return;
  EXPECT_NEAR(f.probability, 1.0, probabilityRounding) << at;
  EXPECT_TRUE(f.resourcesReturned) << at;
  EXPECT_LE(gapOf(f), noiseBound * f.standardError + allowance * f.simulated)
      << at << ": exact " << f.exact << ", simulated " << f.simulated << " +- " << f.standardError;
}

void checkOutcome(const SweepCase& c, const Outcome& o, const SweepPlan& plan) {
  ASSERT_TRUE(o.readable) << where(c);
  ASSERT_FALSE(o.endless) << where(c);
  checkFigures(where(c), o.given, o.criticalPath, mergeAllowance + discretisation);
  if (plan.ample)
    checkFigures(where(c) + ", ample resources", o.ample, o.criticalPath, discretisation);
}

// The sweep's figures on the test log: overflows, and the largest gaps.
void summarise(const char* name, const std::vector<SweepCase>& cases,
               const std::vector<Figures>& figures, int shown) {
  std::vector<std::size_t> reported;
  for (std::size_t k = 0; k < cases.size(); ++k)
    if (figures[k].storeCreated && !figures[k].overflow && figures[k].simulated > 0)
      reported.push_back(k);
  std::printf("%s: %zu cases, %zu reported, %zu overflowed\n", name, cases.size(), reported.size(),
              cases.size() - reported.size());
  auto relative = [&](std::size_t k) { return gapOf(figures[k]) / figures[k].simulated; };
  std::sort(reported.begin(), reported.end(),
            [&](std::size_t a, std::size_t b) { return relative(a) > relative(b); });
  for (std::size_t r = 0; r < std::min<std::size_t>(shown, reported.size()); ++r) {
    const Figures& f = figures[reported[r]];
    std::printf("  gap %.4f%% (%.1f se) at %s: exact %.6g, simulated %.6g +- %.3g\n",
                100 * relative(reported[r]), gapOf(f) / f.standardError,
                where(cases[reported[r]]).c_str(), f.exact, f.simulated, f.standardError);
  }
}

void sweep(const char* dataset, const std::vector<SweepCase>& cases, const SweepPlan& plan) {
  const std::vector<Outcome> outcomes = runSweep(cases, plan);
  for (std::size_t k = 0; k < cases.size(); ++k) checkOutcome(cases[k], outcomes[k], plan);
  std::vector<Figures> given, ample;
  for (const Outcome& o : outcomes) given.push_back(o.given), ample.push_back(o.ample);
  std::printf("%d simulated runs per policy\n", plan.runs);
  summarise(dataset, cases, given, 5);
  if (plan.ample)
    summarise((std::string(dataset) + " with ample resources").c_str(), cases, ample, 2);
}

TEST(Sweep, EveryJ30ProjectReportsOrOverflowsAndAgreesWithTheSimulation) {
  SRCPSP_SKIP_UNLESS_SWEEP();
  SRCPSP_SKIP_WITHOUT_DATASETS();
  const SweepPlan plan{sweepRuns(4096), true};
  sweep("J30", casesOf("PROJECTS_J30", "J30_", 480, {std::begin(j30Answers), std::end(j30Answers)}),
        plan);
}

// Nearly every J120 policy overflows the store; with ample resources all do,
// so that variant would only repeat the overflow.
TEST(Sweep, EveryJ120ProjectOverflowsOrReportsAndSimulates) {
  SRCPSP_SKIP_UNLESS_SWEEP();
  SRCPSP_SKIP_WITHOUT_DATASETS();
  const SweepPlan plan{sweepRuns(1024), false};
  sweep("J120",
        casesOf("PROJECTS_J120", "J120_", 600, {std::begin(j120Answers), std::end(j120Answers)}),
        plan);
}

}  // namespace
}  // namespace srcpsp
