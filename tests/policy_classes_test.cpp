#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "evaluation/exact_chain.h"
#include "policy/class_rules.h"
#include "policy/drawn_policy.h"
#include "simulation/simulation.h"
#include "tests/literal_simulation.h"
#include "tests/policy_fixture.h"
#include "tests/test_support.h"

// The policy classes through every evaluator: the exact chain (its packed
// decisions and the rule's own steps), the simulation's kernels on 1 and 8
// threads, the plain reference loop and, for ab, the class's definition
// written out without its pairs.

// ctest label threads: PolicyClasses

namespace srcpsp {
namespace {

using testing::bitsOf;
using testing::exampleProject;

using testing::projectOf;

// One resource of 5 units, five activities side by side; 1 (3 units) and 2
// (4) cannot run together, nor can 2 and 3 (2). At the start the list
// 0 1 2 3 4 5 6 starts 1 and 3 under rb; ab stops at 2, which does not
// fit, so 1 runs alone; the pair (2 - 4) holds 4 back until 2 starts; the
// arc (2 -> 1) starts 2 and 4. (Two activities that must run one after the
// other, never waiting, give the same mean in either order: the fixture
// avoids that.)
Project classesDiffer() {
  return projectOf({5.0}, {{0, {0}, {1, 2, 3, 4, 5}},
                           {3, {3}, {6}},
                           {1, {4}, {6}},
                           {2, {2}, {6}},
                           {2, {1}, {6}},
                           {1, {1}, {6}},
                           {0, {0}, {}}});
}

struct ClassCase {
  const char* name;
  Project project;
  PolicyClass policyClass;
  std::vector<int> list;
  std::vector<SsPair> pairs;
  std::vector<PrecedenceArc> arcs;
};

std::vector<ClassCase> classCases() {
  const std::vector<int> list = {0, 1, 2, 3, 4, 5, 6};
  // J30_1: 1 and 3 exceed the first resource, 2 and 4 the second.
  const std::vector<int> example = {0, 3, 1, 2, 4, 5, 6, 7};
  return {
      {"ss", classesDiffer(), PolicyClass::ss, list, {{2, 4}}, {}},
      {"rb", classesDiffer(), PolicyClass::rb, list, {}, {}},
      {"ab", classesDiffer(), PolicyClass::ab, list, {}, {}},
      {"pp", classesDiffer(), PolicyClass::pp, list, {}, {{2, 1}}},
      {"ss J30_1", exampleProject(), PolicyClass::ss, example, {{2, 3}}, {}},
      {"rb J30_1", exampleProject(), PolicyClass::rb, example, {}, {}},
      {"ab J30_1", exampleProject(), PolicyClass::ab, example, {}, {}},
      {"pp J30_1", exampleProject(), PolicyClass::pp, example, {}, {{1, 3}, {4, 2}}},
  };
}

std::unique_ptr<DrawnPolicy> policyOf(const ClassCase& c) {
  return makeClassPolicy(c.project, c.policyClass, c.list, c.pairs, c.arcs);
}

ExactChainResult exactOf(const StartRuleTables& tables, bool ruleDecisions) {
  ChainLimits limits{mostChainStates, 1ull << 28, ruleDecisions};
  return evaluateExactChain(tables, limits, nullptr);
}

const StreamKey classKey = streamKey(3, "classes", 0.5, 0.5, 1);

// Each class by every evaluator: the packed decisions are the rule's own
// steps, the kernels on 1 and 8 threads and the reference loop give the
// same bits, and the exact mean lies within the simulation's error. ab's
// kernels, which take its pairs along the list, give the bits of its
// definition run without them.
TEST(PolicyClasses, EveryEvaluatorTakesTheClassesRule) {
  constexpr int runs = 40000;
  const WorkerPoolHandle eight = createWorkerPool(8);
  for (const ClassCase& c : classCases()) {
    const std::unique_ptr<DrawnPolicy> policy = policyOf(c);
    const ExactChainResult packed = exactOf(policy->tables, false);
    const ExactChainResult rule = exactOf(policy->tables, true);
    ASSERT_EQ(packed.status, ChainStatus::ok) << c.name;
    EXPECT_EQ(bitsOf(packed.meanMakespan), bitsOf(rule.meanMakespan)) << c.name;
    EXPECT_EQ(packed.totalStates, rule.totalStates) << c.name;
    SimulationPlan plan;
    prepareSimulation(plan, policy->tables, runs);
    SimulationWorkspace workspace;
    const SimulationResult one =
        simulate(plan, workspace, streamDurations(classKey), runs, nullptr);
    const SimulationResult many =
        simulate(plan, workspace, streamDurations(classKey), runs, eight.get());
    ASSERT_FALSE(one.stalled) << c.name;
    EXPECT_EQ(bitsOf(one.meanMakespan), bitsOf(many.meanMakespan)) << c.name;
    EXPECT_EQ(bitsOf(one.meanMakespan),
              bitsOf(simulatePolicyLiteral(policy->tables, classKey, runs)))
        << c.name;
    EXPECT_NEAR(packed.meanMakespan, one.meanMakespan, 5 * one.standardError) << c.name;
    if (c.policyClass == PolicyClass::ab) {
      const auto plain = makeClassPolicy(c.project, PolicyClass::rb, c.list, {}, {});
      EXPECT_EQ(bitsOf(one.meanMakespan),
                bitsOf(simulateListOrderLiteral(plain->tables, classKey, runs)))
          << c.name;
    }
  }
}

// On the hand-made project the four classes take the same list to four
// different means; the arc's figures stay the original project's.
TEST(PolicyClasses, TheClassesDifferOnOneList) {
  std::vector<double> means;
  for (const ClassCase& c : classCases()) {
    if (c.project.activityCount != 7) continue;
    const std::unique_ptr<DrawnPolicy> policy = policyOf(c);
    for (const double other : means)
      EXPECT_NE(exactOf(policy->tables, false).meanMakespan, other) << c.name;
    means.push_back(exactOf(policy->tables, false).meanMakespan);
    EXPECT_EQ(policy->project.successorList, classesDiffer().successorList) << c.name;
  }
  EXPECT_EQ(means.size(), 4u);
}

// ab's list made feasible keeps a feasible list and otherwise places each
// activity as early as its predecessors let it, in list order; the pairs
// along it skip the start activity.
TEST(PolicyClasses, ListOrderHelpers) {
  const Project p = classesDiffer();
  const struct {
    std::vector<int> list, feasible;
    int aheadOfPredecessor;  // to of linkAgainstList
  } cases[] = {
      {{0, 1, 2, 3, 4, 5, 6}, {0, 1, 2, 3, 4, 5, 6}, -1},
      {{0, 4, 6, 2, 1, 3, 5}, {0, 4, 2, 1, 3, 5, 6}, 6},
      {{6, 5, 4, 3, 2, 1, 0}, {0, 5, 4, 3, 2, 1, 6}, 6},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(feasibleList(p, c.list), c.feasible);
    EXPECT_EQ(linkAgainstList(p, c.list).to, c.aheadOfPredecessor);
    EXPECT_EQ(linkAgainstList(p, c.feasible).from, -1);
  }
  const std::vector<SsPair> pairs = listOrderPairs({3, 0, 1, 2});
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[0].first, 3);
  EXPECT_EQ(pairs[0].second, 1);
  EXPECT_EQ(pairs[1].first, 1);
  EXPECT_EQ(pairs[1].second, 2);
}

// Which arcs pp may add: inner activities in resource conflict, not linked
// either way by the project with the arcs so far. An arc into a direct
// successor of the start takes the start's link to it away, since the start
// makes its direct successors eligible without a test.
TEST(PolicyClasses, AdmissibleArcs) {
  const Project p = classesDiffer();
  const ActivitySetTables sets = buildActivitySetTables(p.activityCount);
  const PrecedenceRelations plain = buildPrecedenceRelations(p, sets);
  const Project with = withArcs(p, {{2, 1}});
  const PrecedenceRelations arced = buildPrecedenceRelations(with, sets);
  const struct {
    PrecedenceArc arc;
    bool onPlain, withArc;
  } cases[] = {
      {{1, 2}, true, false},                           // with the arc (2 -> 1): a cycle
      {{2, 1}, true, false},                           // there already
      {{3, 2}, true, true},   {{1, 3}, false, false},  // 5 units together
      {{0, 2}, false, false},                          // the start activity
      {{2, 6}, false, false},                          // the end activity
      {{2, 2}, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(arcAdmissible(p, sets, plain, c.arc), c.onPlain) << c.arc.from << "->" << c.arc.to;
    EXPECT_EQ(arcAdmissible(with, sets, arced, c.arc), c.withArc) << c.arc.from << "->" << c.arc.to;
  }
  EXPECT_EQ(with.successorCount[2], 2);
  EXPECT_EQ(std::vector<int>(successorsOf(with, 0).begin(), successorsOf(with, 0).end()),
            (std::vector<int>{2, 3, 4, 5}));
  EXPECT_EQ(withArcs(p, {{2, 1}, {2, 1}}).successorList, with.successorList);
}

}  // namespace
}  // namespace srcpsp
