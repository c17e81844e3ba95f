#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "evaluation/exact_chain.h"
#include "evaluation/pert_bound.h"
#include "evaluation/state_code.h"
#include "optimum/decision_table.h"
#include "optimum/optimum.h"
#include "parallel/worker_count.h"
#include "parallel/worker_pool.h"
#include "policy/drawn_policy.h"
#include "project/duration_laws.h"
#include "simulation/duration_source.h"
#include "simulation/simulation.h"
#include "tests/evaluation_fixture.h"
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

// A small project's facts as the recursions below read them: a state is,
// per activity, -1 not started, 0 to K-1 the phase reached in progress, K
// finished. An activity is eligible when it is a successor of the start
// (at once) or when every transitive predecessor has finished; a set fits
// when its amounts, summed in increasing activity order, do.
struct Facts {
  const Project& p;
  int phases;
  std::vector<std::vector<bool>> before;  // [x][q]: q a transitive predecessor of x

  Facts(const Project& project, int k) : p(project), phases(k) {
    const int n = p.activityCount;
    before.assign(n, std::vector<bool>(n, false));
    for (int round = 0; round < n; ++round)
      for (int a = 0; a < n; ++a)
        for (const int s : successorsOf(p, a)) {
          before[s][a] = true;
          for (int q = 0; q < n; ++q) before[s][q] = before[s][q] || before[a][q];
        }
  }
  bool running(const std::vector<int>& state, int a) const {
    return state[a] >= 0 && state[a] < phases;
  }
  bool eligible(const std::vector<int>& state, int x) const {
    if (state[x] != -1) return false;
    for (const int s : successorsOf(p, 0))
      if (s == x) return true;
    for (int q = 0; q < p.activityCount; ++q)
      if (before[x][q] && state[q] != phases) return false;
    return true;
  }
  // Whether the activities running in state, with those of extra, fit.
  bool fits(const std::vector<int>& state, const std::vector<bool>& extra) const {
    for (int k = 0; k < p.resourceCount; ++k) {
      double used = 0.0;
      for (int a = 0; a < p.activityCount; ++a)
        if (running(state, a) || extra[a]) used += p.requirement[a * p.resourceCount + k];
      if (used > p.availability[k]) return false;
    }
    return true;
  }
  double rate(int a) const { return 1.0 / p.duration[a]; }
};

using Moments = std::pair<double, double>;  // mean, second moment

// The holding step of a state in progress: each phase of an activity of
// duration d ends at rate K/d; after(next, completes) gives the moments of
// the state it leads to.
template <class After>
Moments holdingStep(const Facts& f, const std::vector<int>& state, After&& after) {
  const int end = f.p.activityCount - 1;
  double lambda = 0.0;
  for (int a = 1; a < end; ++a)
    if (f.running(state, a)) lambda += f.rate(a);
  EXPECT_GT(lambda, 0.0) << "a stall";
  const double h = 1.0 / (f.phases * lambda);
  double m1 = h, m2 = 2.0 * h * h;
  for (int a = 1; a < end; ++a) {
    if (!f.running(state, a)) continue;
    std::vector<int> next = state;
    const auto [w1, w2] = after(next, ++next[a] == f.phases);
    const double q = f.rate(a) / lambda;
    m1 += q * w1;
    m2 += q * (2.0 * h * w1 + w2);
  }
  return {m1, m2};
}

// The moments of the list policy's makespan by first-step analysis, written
// apart from the chains: at a completion the list rule starts, in list
// order, every eligible activity that fits; an activity of duration 0
// finishes as it starts, the first started first, each followed by a
// decision. ample: no resources (every eligible activity starts).
class PhaseRecursion {
 public:
  PhaseRecursion(const Project& p, std::vector<int> list, int phases, bool ample)
      : f_(p, phases), list_(std::move(list)), ample_(ample) {}

  Moments moments() {
    std::vector<int> state(f_.p.activityCount, -1);
    state[0] = f_.phases;
    decide(state);
    return value(state);
  }

 private:
  void decide(std::vector<int>& state) {
    std::vector<int> instants;
    for (;;) {
      for (const int x : list_) {
        std::vector<bool> one(f_.p.activityCount, false);
        one[x] = true;
        if (!f_.eligible(state, x) || !(ample_ || f_.fits(state, one))) continue;
        state[x] = 0;
        if (x != f_.p.activityCount - 1 && !(f_.p.duration[x] > 0.0)) instants.push_back(x);
      }
      if (instants.empty()) return;
      state[instants.front()] = f_.phases;
      instants.erase(instants.begin());
    }
  }

  Moments value(const std::vector<int>& state) {
    if (state[f_.p.activityCount - 1] >= 0) return {0.0, 0.0};
    if (const auto known = memo_.find(state); known != memo_.end()) return known->second;
    return memo_[state] = holdingStep(f_, state, [&](std::vector<int>& next, bool completes) {
             if (completes) decide(next);
             return value(next);
           });
  }

  Facts f_;
  std::vector<int> list_;
  bool ample_;
  std::map<std::vector<int>, Moments> memo_;
};

// The least expected makespan over every elementary policy: before each
// decision (time 0 and each completion) the best of every set of eligible
// activities that fits (none only while something runs); the end starts as
// soon as it is eligible.
class OptimumRecursion {
 public:
  OptimumRecursion(const Project& p, int phases) : f_(p, phases) {}

  double mean() {
    std::vector<int> state(f_.p.activityCount, -1);
    state[0] = f_.phases;
    return best(state);
  }

 private:
  double best(const std::vector<int>& before) {
    const int n = f_.p.activityCount;
    if (f_.eligible(before, n - 1)) return 0.0;
    if (const auto known = bestMemo_.find(before); known != bestMemo_.end()) return known->second;
    std::vector<int> open;
    bool anyRunning = false;
    for (int a = 1; a + 1 < n; ++a) {
      if (f_.eligible(before, a)) open.push_back(a);
      anyRunning = anyRunning || f_.running(before, a);
    }
    double least = std::numeric_limits<double>::infinity();
    for (unsigned subset = anyRunning ? 0 : 1; subset < (1u << open.size()); ++subset) {
      std::vector<bool> extra(n, false);
      std::vector<int> after = before;
      for (std::size_t i = 0; i < open.size(); ++i)
        if (subset >> i & 1) extra[open[i]] = true, after[open[i]] = 0;
      if (f_.fits(before, extra)) least = std::min(least, decided(after));
    }
    return bestMemo_[before] = least;
  }

  double decided(const std::vector<int>& state) {
    if (const auto known = memo_.find(state); known != memo_.end()) return known->second;
    return memo_[state] = holdingStep(f_, state, [&](std::vector<int>& next, bool completes) {
                            return Moments{completes ? best(next) : decided(next), 0.0};
                          }).first;
  }

  Facts f_;
  std::map<std::vector<int>, double> memo_, bestMemo_;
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

// The most activities the packed decision takes: under three phases their
// key's code fills five words. A chain of 125 and one beside it, held back
// by an SS pair until the chain's last activity starts.
TEST(ErlangChain, PackedDecisionsAreTheRulesAtTheMostActivities) {
  std::vector<ActivityRow> rows(128, ActivityRow{1.0, {1}, {}});
  rows[0] = {0.0, {0}, {1, 126}};
  for (int i = 1; i < 125; ++i) rows[i].successors = {i + 1};
  rows[125].successors = rows[126].successors = {127};
  rows[127] = {0.0, {0}, {}};
  const Project project = projectOf({2}, rows);
  ASSERT_EQ(stateCodeWords(128, 3), 5);
  for (int phases = 2; phases <= 3; ++phases) {
    SCOPED_TRACE("erlang:" + std::to_string(phases));
    const auto policy =
        underErlang(makePolicy(project, testing::indexOrder(128), {{125, 126}}), phases);
    ChainLimits limits{100000000, ampleMemory};
    const ExactChainResult packed = evaluateExactChain(policy->tables, limits, nullptr);
    limits.ruleDecisions = true;
    const ExactChainResult rule = evaluateExactChain(policy->tables, limits, nullptr);
    ASSERT_EQ(packed.status, ChainStatus::ok);
    EXPECT_EQ(packed.totalStates, rule.totalStates);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(packed.meanMakespan),
              std::bit_cast<std::uint64_t>(rule.meanMakespan));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(packed.standardDeviation),
              std::bit_cast<std::uint64_t>(rule.standardDeviation));
  }
}

// The optimum against the least mean over every elementary policy, the
// recursion over phase vectors, for 1 to 3 phases; between the bound and
// the list policy's exact chain.
TEST(ErlangOptimum, MatchesTheLeastMeanOverEveryPolicy) {
  for (const Shape& shape : shapes()) {
    if (!modelRefusal(shape.project).empty()) continue;  // an activity of duration 0
    for (int phases = 1; phases <= 3; ++phases) {
      SCOPED_TRACE(std::string(shape.name) + ", erlang:" + std::to_string(phases));
      const auto policy = underErlang(makePolicy(shape.project, shape.list, {}), phases);
      const OptimumResult r =
          evaluateOptimum(shape.project, policy->durations, OptimumLimits{ampleMemory}, nullptr);
      ASSERT_EQ(r.status, OptimumStatus::ok) << r.message;
      const double expected = OptimumRecursion(shape.project, phases).mean();
      EXPECT_NEAR(r.meanMakespan, expected, 1e-12 * expected);
      const ChainLimits limits{100000000, ampleMemory};
      const ExactChainResult chain = evaluateExactChain(policy->tables, limits, nullptr);
      const ExactChainResult bound =
          evaluatePertBound(shape.project, policy->durations, limits, nullptr);
      EXPECT_LE(r.meanMakespan, chain.meanMakespan * (1 + 1e-12));
      EXPECT_GE(r.meanMakespan, bound.meanMakespan * (1 - 1e-12));
    }
  }
}

// The decision table holds no phases: asked for under erlang:2, the optimum
// says so instead of writing one.
TEST(ErlangOptimum, RefusesADecisionTableUnderPhases) {
  const Shape shape = shapes()[0];
  DecisionTable table;
  const OptimumResult r = evaluateOptimum(shape.project, erlangModel(shape.project, 2),
                                          OptimumLimits{ampleMemory}, nullptr, &table);
  EXPECT_EQ(r.status, OptimumStatus::unsupported);
  EXPECT_NE(r.message.find("phases"), std::string::npos) << r.message;
}

// A project whose end no policy can start (an activity that never fits
// before it) says so under phases as without them, instead of a figure.
TEST(ErlangOptimum, SaysWhenNoPolicyCanStartTheEnd) {
  Project project = shapes()[0].project;
  project.requirement[project.resourceCount] = project.availability[0] + 1;  // activity 1
  for (int phases = 1; phases <= 3; ++phases) {
    const OptimumResult r =
        evaluateOptimum(project, erlangModel(project, phases), OptimumLimits{ampleMemory}, nullptr);
    EXPECT_EQ(r.status, OptimumStatus::unsupported) << "erlang:" << phases;
    EXPECT_NE(r.message.find("no policy can start the end"), std::string::npos) << r.message;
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

// The same bits for one thread and for eight: the chain, the bound, the optimum.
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
  for (const Shape& shape : shapes()) {
    if (!modelRefusal(shape.project).empty()) continue;
    const DurationModel model = erlangModel(shape.project, 3);
    const OptimumResult one =
        evaluateOptimum(shape.project, model, OptimumLimits{ampleMemory}, nullptr);
    const OptimumResult eight =
        evaluateOptimum(shape.project, model, OptimumLimits{ampleMemory}, pool.get());
    EXPECT_EQ(one.meanMakespan, eight.meanMakespan) << shape.name;
    EXPECT_EQ(one.standardDeviation, eight.standardDeviation) << shape.name;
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
  for (const int k : {1, 25, 301, 400}) {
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
