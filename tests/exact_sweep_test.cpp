#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "evaluation/exact_chain.h"
#include "parallel/worker_count.h"
#include "parallel/worker_pool.h"
#include "policy/drawn_policy.h"
#include "simulation/duration_source.h"
#include "simulation/simulation.h"
#include "tests/policy_fixture.h"
#include "tests/test_support.h"

// The exact chain against the simulation of the same policy with
// full-precision durations (the stream's), on every J30 project: the mean
// within four standard errors of the simulated mean, the standard deviation
// within four standard errors of the sample's. Runs from the sweep's ctest
// entry (ctest -L sweep), which sets SRCPSP_SWEEP.

namespace srcpsp {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr long long sweepRuns = 62500;  // a sixteenth: the checked builds are slow
#else
constexpr long long sweepRuns = 1000000;
#endif
constexpr double bound = 4.0;

// The sample's standard deviation and its standard error, from the
// sample's second and fourth central moments.
struct Spread {
  double sd = 0.0, error = 0.0;
};

Spread spreadOf(const double* x, long long runs, double mean) {
  double m2 = 0.0, m4 = 0.0;
  for (long long r = 0; r < runs; ++r) {
    const double d = (x[r] - mean) * (x[r] - mean);
    m2 += d, m4 += d * d;
  }
  m2 /= runs, m4 /= runs;
  return Spread{std::sqrt(m2), std::sqrt(std::max(m4 - m2 * m2, 0.0) / runs) / (2 * std::sqrt(m2))};
}

TEST(Sweep, ExactChainAgreesWithTheFullPrecisionSimulationOnEveryJ30Project) {
  if (!std::getenv("SRCPSP_SWEEP")) GTEST_SKIP() << "the sweep runs on its own: ctest -L sweep";
  SRCPSP_SKIP_WITHOUT_DATASETS();
  WorkerPoolHandle pool = createWorkerPool(std::min(hardwareWorkers(), 8));
  SimulationWorkspace workspace;
  double worstMean = 0.0, worstSd = 0.0;
  for (int k = 1; k <= 480; ++k) {
    const std::string file =
        testing::datasetsDir() + "/PROJECTS_J30/J30_" + std::to_string(k) + ".RCP";
    const auto policy = drawPolicy(testing::readProjectFile(file), Answers{0.5, 0.5});
    const ExactChainResult exact =
        evaluateExactChain(policy->tables, {100000000, 1ull << 32}, pool.get());
    ASSERT_EQ(exact.status, ChainStatus::ok) << k;
    SimulationPlan plan;
    prepareSimulation(plan, policy->tables, sweepRuns);
    const SimulationResult sim =
        simulate(plan, workspace, streamDurations(streamKey(7, "sweep", 0.5, 0.5, k)), sweepRuns,
                 pool.get());
    ASSERT_FALSE(sim.stalled) << k;
    const Spread spread = spreadOf(workspace.makespans.get(), sweepRuns, sim.meanMakespan);
    const double meanGap = std::fabs(exact.meanMakespan - sim.meanMakespan) / sim.standardError;
    const double sdGap = std::fabs(exact.standardDeviation - spread.sd) / spread.error;
    EXPECT_LE(meanGap, bound) << k << ": exact " << exact.meanMakespan << ", simulated "
                              << sim.meanMakespan << " +- " << sim.standardError;
    EXPECT_LE(sdGap, bound) << k << ": exact sd " << exact.standardDeviation << ", sample "
                            << spread.sd << " +- " << spread.error;
    worstMean = std::max(worstMean, meanGap), worstSd = std::max(worstSd, sdGap);
  }
  std::printf("%lld runs a project; largest gaps: mean %.2f, sd %.2f standard errors\n", sweepRuns,
              worstMean, worstSd);
}

}  // namespace
}  // namespace srcpsp
