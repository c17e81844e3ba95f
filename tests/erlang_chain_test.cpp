#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "evaluation/exact_chain.h"
#include "evaluation/pert_bound.h"
#include "parallel/worker_count.h"
#include "parallel/worker_pool.h"
#include "policy/drawn_policy.h"
#include "project/duration_laws.h"
#include "simulation/duration_source.h"
#include "simulation/simulation.h"
#include "tests/policy_fixture.h"
#include "tests/test_support.h"

// ctest label threads: ErlangChainParallel

namespace srcpsp {
namespace {

using testing::ActivityRow;
using testing::projectOf;

constexpr std::uint64_t ampleMemory = 1ull << 32;

DurationModel erlangModel(const Project& project, int phases) {
  std::string message;
  const auto law = parseDurationLaw("erlang:" + std::to_string(phases), message);
  EXPECT_TRUE(law) << message;
  const auto model = durationModelFor(project, *law, message);
  EXPECT_TRUE(model) << message;
  return *model;
}

std::unique_ptr<DrawnPolicy> underErlang(std::unique_ptr<DrawnPolicy> policy, int phases) {
  useDurations(*policy, erlangModel(policy->project, phases));
  return policy;
}

// The first two moments of the makespan by first-step analysis over the
// states of the schedule, written apart from the chains: a state is, per
// activity, -1 not started, 0 to K-1 the phase reached in progress, K
// finished. Each phase of an activity of duration d ends at rate K/d; at a
// completion the list rule starts, in list order, every eligible activity
// that fits (the start's successors eligible at once, any other once its
// predecessors have finished); an activity of duration 0 finishes as it
// starts, the first started first, each followed by a decision. ample: no
// resources (every eligible activity starts).
class PhaseRecursion {
 public:
  PhaseRecursion(const Project& p, std::vector<int> list, int phases, bool ample)
      : p_(p), list_(std::move(list)), phases_(phases), ample_(ample) {
    predecessors_.assign(p.activityCount, {});
    for (int a = 0; a < p.activityCount; ++a)
      for (const int s : successorsOf(p, a)) predecessors_[s].push_back(a);
  }

  // Mean and second moment from time 0.
  std::pair<double, double> moments() {
    std::vector<int> state(p_.activityCount, -1);
    state[0] = phases_;
    decide(state);
    return value(state);
  }

 private:
  bool eligible(const std::vector<int>& state, int x) const {
    if (state[x] != -1) return false;
    for (const int q : predecessors_[x])
      if (q == 0) return true;
    for (const int q : predecessors_[x])
      if (state[q] != phases_) return false;
    return true;
  }

  bool fits(const std::vector<int>& state, int x) const {
    if (ample_) return true;
    for (int k = 0; k < p_.resourceCount; ++k) {
      double used = p_.requirement[x * p_.resourceCount + k];
      for (int a = 0; a < p_.activityCount; ++a)
        if (state[a] >= 0 && state[a] < phases_) used += p_.requirement[a * p_.resourceCount + k];
      if (used > p_.availability[k]) return false;
    }
    return true;
  }

  void decide(std::vector<int>& state) {
    std::vector<int> instants;
    for (;;) {
      for (const int x : list_)
        if (eligible(state, x) && fits(state, x)) {
          state[x] = 0;
          if (x != p_.activityCount - 1 && !(p_.duration[x] > 0.0)) instants.push_back(x);
        }
      if (instants.empty()) return;
      state[instants.front()] = phases_;
      instants.erase(instants.begin());
    }
  }

  std::pair<double, double> value(const std::vector<int>& state) {
    const int end = p_.activityCount - 1;
    if (state[end] >= 0) return {0.0, 0.0};
    if (const auto known = memo_.find(state); known != memo_.end()) return known->second;
    double lambda = 0.0;
    for (int a = 1; a < end; ++a)
      if (state[a] >= 0 && state[a] < phases_) lambda += 1.0 / p_.duration[a];
    EXPECT_GT(lambda, 0.0) << "a stall";
    const double h = 1.0 / (phases_ * lambda);
    double m1 = h, m2 = 2.0 * h * h;
    for (int a = 1; a < end; ++a) {
      if (state[a] < 0 || state[a] >= phases_) continue;
      std::vector<int> next = state;
      if (++next[a] == phases_) decide(next);
      const auto [w1, w2] = value(next);
      const double q = 1.0 / p_.duration[a] / lambda;
      m1 += q * w1;
      m2 += q * (2.0 * h * w1 + w2);
    }
    return memo_[state] = {m1, m2};
  }

  const Project& p_;
  std::vector<int> list_;
  int phases_;
  bool ample_;
  std::vector<std::vector<int>> predecessors_;
  std::map<std::vector<int>, std::pair<double, double>> memo_;
};

struct Shape {
  const char* name;
  Project project;
  std::vector<int> list;
};

// Four inner activities each: the packed decision (whole amounts), the
// rule's own steps (fractional amounts, an activity of duration 0, a
// successor of the start with another predecessor, whose key keeps the
// eligible set), and a chain without resources.
std::vector<Shape> shapes() {
  return {
      {"shared resource",
       projectOf({2}, {{0, {0}, {1, 2}},
                       {2, {1}, {3}},
                       {3, {1}, {4}},
                       {1, {2}, {5}},
                       {4, {1}, {5}},
                       {0, {0}, {}}}),
       {0, 2, 1, 4, 3, 5}},
      {"two resources",
       projectOf({3, 2}, {{0, {0, 0}, {1, 2, 4}},
                          {1.5, {2, 1}, {3}},
                          {2, {1, 1}, {3, 5}},
                          {5, {2, 0}, {5}},
                          {0.5, {1, 2}, {5}},
                          {0, {0, 0}, {}}}),
       {0, 1, 2, 3, 4, 5}},
      {"fractional amounts",
       projectOf({1.5}, {{0, {0}, {1, 2, 3}},
                         {2, {0.7}, {4}},
                         {1, {0.6}, {5}},
                         {3, {0.5}, {5}},
                         {2.5, {1.0}, {5}},
                         {0, {0}, {}}}),
       {0, 3, 2, 1, 4, 5}},
      {"instant activity",
       projectOf({2}, {{0, {0}, {1, 2}},
                       {2, {1}, {3}},
                       {4, {1}, {4}},
                       {0, {2}, {4}},
                       {1, {1}, {5}},
                       {0, {0}, {}}}),
       {0, 1, 2, 3, 4, 5}},
      {"early start",
       projectOf({2}, {{0, {0}, {1, 3}},
                       {3, {1}, {2, 3}},
                       {1, {1}, {4}},
                       {2, {1}, {4}},
                       {2, {2}, {5}},
                       {0, {0}, {}}}),
       {0, 3, 1, 2, 4, 5}},
      {"chain",
       projectOf(
           {}, {{0, {}, {1}}, {1, {}, {2}}, {2, {}, {3}}, {3, {}, {4}}, {4, {}, {5}}, {0, {}, {}}}),
       {0, 1, 2, 3, 4, 5}},
  };
}

void expectMoments(const ExactChainResult& r, std::pair<double, double> m, const char* what) {
  ASSERT_EQ(r.status, ChainStatus::ok) << what;
  EXPECT_NEAR(r.finishProbability, 1.0, 1e-12) << what;
  EXPECT_NEAR(r.meanMakespan, m.first, 1e-12 * m.first) << what;
  const double sd = std::sqrt(m.second - m.first * m.first);
  EXPECT_NEAR(r.standardDeviation, sd, 1e-9 * sd) << what;
}

// The exact chain by either decision, and the ample-resources bound, against
// the recursion over phase paths, for 1 to 4 phases.
TEST(ErlangChain, MatchesTheSumOverPhasePaths) {
  for (const Shape& shape : shapes()) {
    for (int phases = 1; phases <= 4; ++phases) {
      SCOPED_TRACE(std::string(shape.name) + ", erlang:" + std::to_string(phases));
      const auto policy = underErlang(makePolicy(shape.project, shape.list, {}), phases);
      const auto expected = PhaseRecursion(shape.project, shape.list, phases, false).moments();
      for (const bool ruleDecisions : {false, true}) {
        ChainLimits limits{100000000, ampleMemory};
        limits.ruleDecisions = ruleDecisions;
        expectMoments(evaluateExactChain(policy->tables, limits, nullptr), expected,
                      ruleDecisions ? "by the rule" : "packed");
      }
      const auto bound = PhaseRecursion(shape.project, shape.list, phases, true).moments();
      expectMoments(
          evaluatePertBound(shape.project, policy->durations, {100000000, ampleMemory}, nullptr),
          bound, "bound");
    }
  }
}

// erlang:1 is the exponential: the same bits; more phases hold a chain's
// mean and shrink its spread, the states growing with them.
TEST(ErlangChain, OnePhaseIsTheExponentialAndPhasesNarrowTheSpread) {
  const Shape shape = shapes()[0];
  const auto exp = makePolicy(shape.project, shape.list, {});
  const ChainLimits limits{100000000, ampleMemory};
  const ExactChainResult base = evaluateExactChain(exp->tables, limits, nullptr);
  const ExactChainResult one = evaluateExactChain(
      underErlang(makePolicy(shape.project, shape.list, {}), 1)->tables, limits, nullptr);
  EXPECT_EQ(one.meanMakespan, base.meanMakespan);
  EXPECT_EQ(one.standardDeviation, base.standardDeviation);
  EXPECT_EQ(one.totalStates, base.totalStates);
  double spread = base.standardDeviation;
  long long states = base.totalStates;
  for (int phases = 2; phases <= 4; ++phases) {
    const ExactChainResult r = evaluateExactChain(
        underErlang(makePolicy(shape.project, shape.list, {}), phases)->tables, limits, nullptr);
    EXPECT_LT(r.standardDeviation, spread) << phases;
    EXPECT_GT(r.totalStates, states) << phases;
    spread = r.standardDeviation, states = r.totalStates;
  }
}

// The same bits for one thread and for eight, the chain and the bound.
TEST(ErlangChainParallel, SameBitsForOneAndEightThreads) {
  SRCPSP_SKIP_WITHOUT_DATASETS();
  WorkerPoolHandle pool = createWorkerPool(8);
  const std::string file = testing::datasetsDir() + "/PROJECTS_J30/J30_1.RCP";
  std::vector<std::unique_ptr<DrawnPolicy>> policies;
  policies.push_back(underErlang(drawPolicy(testing::readProjectFile(file), Answers{0.5, 0.5}), 2));
  policies.push_back(underErlang(makePolicy(shapes()[1].project, shapes()[1].list, {}), 3));
  const ChainLimits limits{100000000, ampleMemory};
  for (const auto& policy : policies) {
    const ExactChainResult one = evaluateExactChain(policy->tables, limits, nullptr);
    const ExactChainResult eight = evaluateExactChain(policy->tables, limits, pool.get());
    ASSERT_EQ(one.status, ChainStatus::ok);
    EXPECT_EQ(one.meanMakespan, eight.meanMakespan);
    EXPECT_EQ(one.standardDeviation, eight.standardDeviation);
    EXPECT_EQ(one.totalStates, eight.totalStates);
    const ExactChainResult b1 =
        evaluatePertBound(policy->project, policy->durations, limits, nullptr);
    const ExactChainResult b8 =
        evaluatePertBound(policy->project, policy->durations, limits, pool.get());
    EXPECT_EQ(b1.meanMakespan, b8.meanMakespan);
    EXPECT_EQ(b1.standardDeviation, b8.standardDeviation);
    EXPECT_LE(b1.meanMakespan, one.meanMakespan);
  }
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr long long sweepRuns = 62500;  // a sixteenth: the checked builds are slow
#else
constexpr long long sweepRuns = 1000000;
#endif

// The exact chain under erlang:2 and erlang:3 against the simulation of the
// same policy with Erlang durations from the stream, the mean within four
// standard errors, on J30 projects and the hand-made shapes. Runs from the
// sweep's ctest entry (ctest -L sweep).
TEST(Sweep, ErlangChainAgreesWithTheSimulation) {
  if (!std::getenv("SRCPSP_SWEEP")) GTEST_SKIP() << "the sweep runs on its own: ctest -L sweep";
  SRCPSP_SKIP_WITHOUT_DATASETS();
  WorkerPoolHandle pool = createWorkerPool(std::min(hardwareWorkers(), 6));
  std::vector<std::unique_ptr<DrawnPolicy>> policies;
  for (const int k : {1, 2, 25, 118, 301}) {
    const std::string file =
        testing::datasetsDir() + "/PROJECTS_J30/J30_" + std::to_string(k) + ".RCP";
    policies.push_back(drawPolicy(testing::readProjectFile(file), Answers{0.5, 0.5}));
  }
  for (const Shape& shape : shapes()) policies.push_back(makePolicy(shape.project, shape.list, {}));
  SimulationWorkspace workspace;
  for (std::size_t i = 0; i < policies.size(); ++i) {
    for (const int phases : {2, 3}) {
      SCOPED_TRACE("policy " + std::to_string(i) + ", erlang:" + std::to_string(phases));
      DrawnPolicy& policy = *policies[i];
      useDurations(policy, erlangModel(policy.project, phases));
      const ExactChainResult exact =
          evaluateExactChain(policy.tables, {100000000, ampleMemory}, pool.get());
      ASSERT_EQ(exact.status, ChainStatus::ok);
      SimulationPlan plan;
      prepareSimulation(plan, policy.tables, sweepRuns);
      const StreamKey key = streamKey(23, "erlang", 0.5, 0.5, static_cast<int>(i));
      const SimulationResult sim =
          simulate(plan, workspace, streamDurations(key), sweepRuns, pool.get());
      ASSERT_FALSE(sim.stalled);
      EXPECT_LE(std::fabs(exact.meanMakespan - sim.meanMakespan), 4.0 * sim.standardError)
          << "exact " << exact.meanMakespan << ", simulated " << sim.meanMakespan << " +- "
          << sim.standardError;
    }
  }
}

}  // namespace
}  // namespace srcpsp
