#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <numeric>
#include <vector>

#include "search/fitness.h"
#include "search/policy_search.h"
#include "search/policy_text.h"
#include "search/population.h"
#include "search/search_stream.h"
#include "tests/policy_fixture.h"
#include "tests/test_support.h"

// The genetic method: its population's bookkeeping, its budgets, the best of
// the class on small projects, and the same outcome for any threads.

// ctest label threads: GeneticSearch

namespace srcpsp {
namespace {

using testing::bitsOf;
using testing::exampleProject;

using testing::projectOf;

constexpr std::uint64_t ampleMemory = 1ull << 30;

SearchSettings geneticSettings(FitnessKind kind, PolicyClass policyClass) {
  SearchSettings s;
  s.method = SearchMethod::genetic;
  s.policyClass = policyClass;
  s.fitness.kind = kind;
  s.fitness.runsPerEvaluation = 10;
  s.fitness.limits = {mostChainStates, ampleMemory};
  s.fitness.durations = searchStreamKey(1, "J30_1.RCP", SearchStreamUse::fitnessDurations);
  s.moves = searchStreamKey(1, "J30_1.RCP", SearchStreamUse::moves);
  s.streamName = "J30_1.RCP";
  return s;
}

double exactValueOf(const SearchSpace& space, const Candidate& c) {
  return exactFitness(candidateChain(space, c, {mostChainStates, ampleMemory}, nullptr));
}

// keepBest keeps the best by value, the older first on a tie, each list with
// its own figures; a member judged again moves by its new mean.
TEST(GeneticSearch, PopulationKeepsTheBestWithTheirLists) {
  Population p = makePopulation(3, 2);
  const auto key = [](std::uint64_t k) { return CandidateKey{{k, k}}; };
  addMember(p, std::vector<int>{0, 1}, key(1), 5.0);
  addMember(p, std::vector<int>{1, 0}, key(2), 2.0);
  addMember(p, std::vector<int>{0, 1}, key(9), 0.0);
  EXPECT_FALSE(addMember(p, std::vector<int>{1, 0}, key(8), 1.0));
  addChild(p, std::vector<int>{1, 1}, key(3), 2.0);
  addChild(p, std::vector<int>{0, 0}, key(4), 7.0);
  keepBest(p);
  ASSERT_EQ(p.members, 3);
  EXPECT_EQ(p.children, 0);
  const std::vector<std::vector<int>> lists = {{1, 0}, {1, 1}, {0, 0}};
  const std::vector<double> values = {2.0, 2.0, 0.0};
  EXPECT_EQ(memberFigures(p, 0).key, key(9));
  for (int m = 1; m < 3; ++m) {
    const std::span<const int> list = memberList(p, m);
    EXPECT_EQ(std::vector<int>(list.begin(), list.end()), lists[m - 1]) << m;
    EXPECT_EQ(memberFigures(p, m).value, values[m - 1]) << m;
  }
  judgedAgain(p, 0, 10.0);  // (0 + 10) / 2 = 5: now last
  keepBest(p);
  EXPECT_EQ(memberFigures(p, 2).key, key(9));
  EXPECT_EQ(memberFigures(p, 2).blocks, 2);
  EXPECT_EQ(figuresOf(p, key(4)).blocks, 0);
  resetPopulation(p);
  EXPECT_EQ(p.members, 0);
}

// Every budget is kept (the runs judged again count as schedules), the best
// is a policy of the class, and with exact fitness its value is its exact
// mean.
TEST(GeneticSearch, KeepsItsBudgetsAndTheClass) {
  const SearchSpace space = buildSearchSpace(exampleProject());
  const struct {
    FitnessKind kind;
    PolicyClass policyClass;
    long long evaluations, schedules;
  } cases[] = {{FitnessKind::simulated, PolicyClass::ss, 0, 5000},
               {FitnessKind::simulated, PolicyClass::rb, 0, 5000},
               {FitnessKind::simulated, PolicyClass::ss, 0, 25},
               {FitnessKind::simulated, PolicyClass::ss, 120, 0},
               {FitnessKind::exact, PolicyClass::ss, 60, 0},
               {FitnessKind::exact, PolicyClass::rb, 60, 0},
               {FitnessKind::simulated, PolicyClass::ab, 0, 5000},
               {FitnessKind::simulated, PolicyClass::pp, 0, 5000},
               {FitnessKind::simulated, PolicyClass::pp, 0, 25000},
               {FitnessKind::exact, PolicyClass::pp, 60, 0}};
  for (const auto& c : cases) {
    SearchSettings s = geneticSettings(c.kind, c.policyClass);
    s.budget.evaluations = c.evaluations;
    s.budget.schedules = c.schedules;
    const SearchOutcome found = searchPolicy(space, s);
    const std::string name = policyText(found.best);
    if (c.schedules > 0) {
      EXPECT_LE(found.schedules, c.schedules) << name;
    }
    if (c.evaluations > 0) {
      EXPECT_LE(found.evaluations, c.evaluations) << name;
    }
    EXPECT_GT(found.evaluations, 0) << name;
    EXPECT_EQ(policyFault(space, found.best), "") << name;
    Candidate read;
    ASSERT_EQ(parsePolicyText(name, read), "") << name;
    EXPECT_EQ(policyText(read), name);
    EXPECT_EQ(read.arcs, found.best.arcs) << name;
    EXPECT_EQ(found.best.policyClass, c.policyClass) << name;
    if (c.policyClass != PolicyClass::ss) {
      EXPECT_TRUE(found.best.ssPairs.empty()) << name;
    }
    EXPECT_LT(found.value, std::numeric_limits<double>::infinity()) << name;
    if (c.kind == FitnessKind::exact) {
      EXPECT_EQ(found.value, exactValueOf(space, found.best)) << name;
    }
  }
}

// On projects whose lists can be enumerated the genetic phase finds the best
// list (class rb), and the pairs can only improve on it (class ss).
TEST(GeneticSearch, FindsTheBestListOnSmallProjects) {
  const Project projects[] = {
      projectOf({2.0},
                {{0, {0}, {1, 2, 3}}, {1, {1}, {4}}, {2, {1}, {4}}, {5, {1}, {4}}, {0, {0}, {}}}),
      projectOf({3.0}, {{0, {0}, {1, 3, 4}},
                        {0.5, {1}, {2}},
                        {5, {2}, {5}},
                        {1, {1}, {5}},
                        {2, {1}, {5}},
                        {0, {0}, {}}})};
  for (const Project& project : projects) {
    const SearchSpace space = buildSearchSpace(project);
    std::vector<int> list(project.activityCount);
    std::iota(list.begin(), list.end(), 0);
    double best = std::numeric_limits<double>::infinity();
    do best = std::min(best, exactValueOf(space, {list, {}, PolicyClass::rb}));
    while (std::next_permutation(list.begin(), list.end()));
    SearchSettings rb = geneticSettings(FitnessKind::exact, PolicyClass::rb);
    rb.budget.evaluations = 10000;
    EXPECT_EQ(searchPolicy(space, rb).value, best) << project.activityCount;
    SearchSettings ss = geneticSettings(FitnessKind::exact, PolicyClass::ss);
    ss.budget.evaluations = 10000;
    EXPECT_LE(searchPolicy(space, ss).value, best) << project.activityCount;
  }
}

// 2 (10, both units) follows 1 (1, one unit); 3 (10, one unit) and 4 (10,
// one unit, after 2) are free. Every list starts 1 and 3 at once, and 2 then
// waits for 3: 1, 3, 2, 4 one after the other. The arc (2 -> 3), the one
// admissible pair either way, holds 3 back so that it runs beside 4. The
// list phase cannot find that; the arc phase must add it.
Project arcHelps() {
  return projectOf({2.0}, {{0, {0}, {1, 3}},
                           {1, {1}, {2}},
                           {10, {2}, {4}},
                           {10, {1}, {5}},
                           {10, {1}, {5}},
                           {0, {0}, {}}});
}

TEST(GeneticSearch, ArcPhaseAddsTheArcThatHelps) {
  const SearchSpace space = buildSearchSpace(arcHelps());
  std::vector<int> list(space.activityCount);
  std::iota(list.begin(), list.end(), 0);
  double listBest = std::numeric_limits<double>::infinity();
  do listBest = std::min(listBest, exactValueOf(space, {list, {}, PolicyClass::rb}));
  while (std::next_permutation(list.begin(), list.end()));
  const std::vector<PrecedenceArc> helping = {{2, 3}};
  for (const FitnessKind kind : {FitnessKind::exact, FitnessKind::simulated}) {
    SearchSettings s = geneticSettings(kind, PolicyClass::pp);
    s.fitness.runsPerEvaluation = 100;
    s.budget.evaluations = kind == FitnessKind::exact ? 100 : 0;
    s.budget.schedules = kind == FitnessKind::simulated ? 20000 : 0;
    const SearchOutcome found = searchPolicy(space, s);
    EXPECT_EQ(found.best.arcs, helping) << policyText(found.best);
    EXPECT_LT(exactValueOf(space, found.best), listBest - 1.0) << policyText(found.best);
  }
}

// With an evaluation or schedule budget the outcome is the same for any
// threads, for both fitnesses and the classes with a second part or none.
TEST(GeneticSearch, SameOutcomeForAnyThreadCount) {
  const SearchSpace space = buildSearchSpace(exampleProject());
  const struct {
    FitnessKind kind;
    PolicyClass policyClass;
  } cases[] = {{FitnessKind::simulated, PolicyClass::ss},
               {FitnessKind::simulated, PolicyClass::rb},
               {FitnessKind::simulated, PolicyClass::pp},
               {FitnessKind::exact, PolicyClass::ss},
               {FitnessKind::exact, PolicyClass::pp}};
  for (const auto& c : cases) {
    SearchSettings s = geneticSettings(c.kind, c.policyClass);
    s.budget.schedules = c.kind == FitnessKind::simulated ? 3000 : 0;
    s.budget.evaluations = c.kind == FitnessKind::exact ? 60 : 0;
    const SearchOutcome one = searchPolicy(space, s);
    const WorkerPoolHandle pool = createWorkerPool(8);
    s.pool = pool.get();
    const SearchOutcome many = searchPolicy(space, s);
    EXPECT_EQ(policyText(many.best), policyText(one.best));
    EXPECT_EQ(bitsOf(many.value), bitsOf(one.value));
    EXPECT_EQ(many.evaluations, one.evaluations);
    EXPECT_EQ(many.schedules, one.schedules);
  }
}

}  // namespace
}  // namespace srcpsp
