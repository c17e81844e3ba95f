#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "policy/drawn_policy.h"
#include "search/fitness.h"
#include "search/list_rules.h"
#include "search/moves.h"
#include "search/policy_search.h"
#include "search/policy_text.h"
#include "search/search_stream.h"
#include "tests/policy_fixture.h"
#include "tests/test_support.h"

// The policy search: its space (canonical keys, the pair rules as checks,
// moves), the policy text, and the search itself against an enumeration of
// the class, over threads, and as the batch's random policies.

// ctest label threads: PolicySearch

namespace srcpsp {
namespace {

using testing::bitsOf;
using testing::exampleProject;

using testing::ActivityRow;
using testing::projectOf;

constexpr std::uint64_t ampleMemory = 1ull << 30;

double exactValueOf(const SearchSpace& space, const Candidate& c) {
  return exactFitness(candidateChain(space, c, {mostChainStates, ampleMemory}, nullptr));
}

// Activity 2 (long, 2 of 3 units) waits for 1; 3 and 4 (1 unit each) may
// start at once and would leave it no room: holding 4 back until 2 starts
// (the pair (2 - 4)) may pay.
Project sixActivities() {
  return projectOf({3.0}, {{0, {0}, {1, 3, 4}},
                           {0.5, {1}, {2}},
                           {5, {2}, {5}},
                           {1, {1}, {5}},
                           {2, {1}, {5}},
                           {0, {0}, {}}});
}

// Five activities between start and end, two resources that bind in
// different pairs; 1 before 4.
Project sevenActivities() {
  return projectOf({2.0, 2.0}, {{0, {0, 0}, {1, 2, 3, 5}},
                                {3, {1, 1}, {4}},
                                {1, {1, 0}, {6}},
                                {2, {0, 2}, {6}},
                                {2, {1, 1}, {6}},
                                {4, {1, 1}, {6}},
                                {0, {0, 0}, {}}});
}

// Three activities that cannot all run at once, each pair can.
Project fiveActivities() {
  return projectOf(
      {2.0}, {{0, {0}, {1, 2, 3}}, {1, {1}, {4}}, {2, {1}, {4}}, {5, {1}, {4}}, {0, {0}, {}}});
}

std::vector<int> indexOrder(int n) {
  std::vector<int> list(n);
  std::iota(list.begin(), list.end(), 0);
  return list;
}

// Every policy of the class once, by its key: each list's order of the pairs
// that matter, each set of pairs the rules accept in index order.
std::vector<Candidate> wholeClass(const SearchSpace& space) {
  const int n = space.activityCount;
  std::vector<Candidate> all;
  std::set<std::pair<std::uint64_t, std::uint64_t>> seen;
  std::vector<int> list = indexOrder(n);
  do {
    const std::vector<int> position = positionsOf(list);
    std::vector<SsPair> options;
    for (int i = 0; i < n; ++i)
      for (int j = i + 1; j < n; ++j)
        if (pairable(space, i, j) && position[i] < position[j]) options.push_back({i, j});
    for (unsigned mask = 0; mask < (1u << options.size()); ++mask) {
      Candidate c{list, {}};
      for (std::size_t o = 0; o < options.size(); ++o)
        if (mask & (1u << o)) c.ssPairs.push_back(options[o]);
      if (!pairsAllowed(space, position, c.ssPairs)) continue;
      const CandidateKey key = candidateKey(space, c);
      if (seen.insert({key.words[0], key.words[1]}).second) all.push_back(std::move(c));
    }
  } while (std::next_permutation(list.begin(), list.end()));
  return all;
}

// n activities: chains of equal length side by side between start and end,
// each activity needing 6 of 10 units, so that two never run at once; with
// side, an activity beside every hundredth of one chain.
Project chainProject(int n, int chains, bool side) {
  std::vector<ActivityRow> rows(n, ActivityRow{3, {6}, {}});
  rows.front() = {0, {0}, {}};
  rows.back() = {0, {0}, {}};
  const int length = (n - 2) / chains;
  for (int c = 0; c < chains; ++c) {
    const int first = 1 + c * length, last = c == chains - 1 ? n - 2 : first + length - 1;
    rows[0].successors.push_back(first);
    for (int a = first; a < last; ++a) rows[a].successors.push_back(a + 1);
    rows[last].successors.push_back(n - 1);
  }
  if (side)
    for (int a = 100; a + 2 < n - 1; a += 100) {
      rows[a - 1].successors = {a, a + 1};
      rows[a].successors = {a + 2};
      rows[a + 1].successors = {a + 2};
    }
  return projectOf({10.0}, rows);
}

SearchSettings exactSearch(long long evaluations, WorkerPool* pool = nullptr) {
  SearchSettings s;
  s.fitness.kind = FitnessKind::exact;
  s.fitness.limits = {mostChainStates, ampleMemory};
  s.budget.evaluations = evaluations;
  s.moves = searchStreamKey(1, "small", SearchStreamUse::moves);
  s.pool = pool;
  return s;
}

// Lists that order every pair whose order matters alike are one policy: the
// same key and the same exact figures to the bit; a list move that changes
// such an order changes the key.
TEST(SearchSpace, ListsOfOneKeyAreOnePolicy) {
  for (const Project& project : {sixActivities(), sevenActivities(), exampleProject()}) {
    const SearchSpace space = buildSearchSpace(project);
    const int n = space.activityCount;
    SearchStream stream{searchStreamKey(3, "keys", SearchStreamUse::moves)};
    for (int trial = 0; trial < 40; ++trial) {
      Candidate c{indexOrder(n), {}};
      for (int k = n - 1; k > 0; --k)
        std::swap(c.priorityList[k], c.priorityList[drawBelow(stream, k + 1)]);
      Candidate same = c;
      same.priorityList = canonicalList(space, c.priorityList);
      ASSERT_EQ(candidateKey(space, same), candidateKey(space, c));
      EXPECT_EQ(bitsOf(exactValueOf(space, same)), bitsOf(exactValueOf(space, c))) << n;
      Candidate moved = c;
      if (applyMove(space, moved, MoveKind::nearestSwap, stream)) {
        EXPECT_FALSE(candidateKey(space, moved) == candidateKey(space, c)) << n;
      }
    }
  }
}

// Every move of a class keeps a candidate within it: a permutation, pairs
// the rules accept in their order, an ab list precedence feasible, pp's arcs
// admissible after the ones before them and without a cycle.
TEST(SearchSpace, MovesKeepTheClass) {
  const struct {
    PolicyClass policyClass;
    std::vector<MoveKind> kinds;
  } classes[] = {
      {PolicyClass::ss,
       {MoveKind::nearestSwap, MoveKind::insertion, MoveKind::addPair, MoveKind::removePair}},
      {PolicyClass::ab, {MoveKind::nearestSwap, MoveKind::insertion}},
      {PolicyClass::pp,
       {MoveKind::nearestSwap, MoveKind::insertion, MoveKind::addArc, MoveKind::removeArc}},
  };
  for (const auto& k : classes) {
    for (const Project& project : {sixActivities(), sevenActivities(), exampleProject()}) {
      const SearchSpace space = buildSearchSpace(project);
      SearchStream stream{searchStreamKey(5, "moves", SearchStreamUse::moves)};
      Candidate c{indexOrder(space.activityCount), {}, k.policyClass};
      int added = 0, listsMoved = 0;
      for (int step = 0; step < 400; ++step) {
        const MoveKind kind = k.kinds[drawBelow(stream, static_cast<int>(k.kinds.size()))];
        const std::vector<int> before = c.priorityList;
        if (applyMove(space, c, kind, stream) &&
            (kind == MoveKind::addPair || kind == MoveKind::addArc))
          ++added;
        if (c.priorityList != before) ++listsMoved;
        ASSERT_EQ(policyFault(space, c), "") << policyText(c);
        ASSERT_TRUE(std::is_sorted(c.ssPairs.begin(), c.ssPairs.end(), [](SsPair x, SsPair y) {
          return x.first != y.first ? x.first < y.first : x.second < y.second;
        }));
      }
      const bool addable = k.policyClass == PolicyClass::ss   ? !space.pairableList.empty()
                           : k.policyClass == PolicyClass::pp ? !space.conflictList.empty()
                                                              : false;
      EXPECT_EQ(added > 0, addable) << className(k.policyClass) << " " << space.activityCount;
      EXPECT_GT(listsMoved, 0) << className(k.policyClass);
    }
  }
}

// The pairs the dialogue's rules draw pass the checks, in the order drawn.
TEST(SearchSpace, DrawnPairsPassTheChecks) {
  const Project project = exampleProject();
  const SearchSpace space = buildSearchSpace(project);
  for (int policy = 1; policy <= 30; ++policy) {
    const auto drawn =
        drawStreamPolicy(project, Answers{0.5, 0.9}, streamKey(1, "J30_1.RCP", 0.5, 0.9, policy));
    EXPECT_EQ(pairsFault(space, drawn->priorityList, drawn->ssPairs), "") << policy;
  }
}

TEST(PolicyText, ReadsBackWhatItPrints) {
  const Candidate c{{0, 5, 4, 3, 2, 7, 1, 6}, {{1, 6}, {2, 7}}};
  EXPECT_EQ(policyText(c), "0 5 4 3 2 7 1 6 | (1 - 6) (2 - 7)");
  EXPECT_EQ(policyText(Candidate{{0, 2, 1}, {}}), "0 2 1");
  for (const char* text :
       {"0 5 4 3 2 7 1 6 | (1 - 6) (2 - 7)", " 0 5 4 3 2 7 1 6\n|\n(1-6)(2 -7)\n",
        "ss: 0 5 4 3 2 7 1 6 | (1 - 6) (2 - 7)"}) {
    Candidate read;
    ASSERT_EQ(parsePolicyText(text, read), "") << text;
    EXPECT_EQ(read.priorityList, c.priorityList);
    EXPECT_EQ(policyText(read), policyText(c));
  }
  const struct {
    Candidate policy;
    const char* printed;
    std::vector<const char*> read;
  } classes[] = {
      {{{0, 2, 1}, {}, PolicyClass::rb}, "rb: 0 2 1", {"rb:0 2 1", " rb :\n0 2 1"}},
      {{{0, 2, 1}, {}, PolicyClass::ab}, "ab: 0 2 1", {"ab:0 2 1 |"}},
      {{{0, 2, 1, 3}, {}, PolicyClass::pp, {{2, 1}, {1, 3}}},
       "pp: 0 2 1 3 | (2 -> 1) (1 -> 3)",
       {"pp:0 2 1 3|(2->1)(1 ->3)", " pp : 0 2 1 3\n| (2 -> 1)\n(1 -> 3)\n"}},
  };
  for (const auto& c : classes) {
    EXPECT_EQ(policyText(c.policy), c.printed);
    std::vector<const char*> texts = c.read;
    texts.push_back(c.printed);
    for (const char* text : texts) {
      Candidate read;
      ASSERT_EQ(parsePolicyText(text, read), "") << text;
      EXPECT_EQ(read.policyClass, c.policy.policyClass) << text;
      EXPECT_EQ(read.arcs, c.policy.arcs) << text;
      EXPECT_EQ(policyText(read), c.printed) << text;
    }
  }
}

// A text that is no policy, or a policy outside the project's class: the
// fault named. The example project J30_1 has 8 activities; 1 precedes 5,
// and 1 and 3 together exceed the first resource.
TEST(PolicyText, RefusedPolicies) {
  const SearchSpace space = buildSearchSpace(exampleProject());
  const struct {
    const char* text;
    const char* fault;
  } cases[] = {
      {"", "expected the priority list"},
      {"0 1 2 x", "expected an activity number or | before the pairs, found \"x\""},
      {"0 1 2 3 4 5 6 7 | (1 6)", "expected a pair such as (1 - 6), found \"6\""},
      {"0 1 2 3 4 5 6 7 | (1 - 6", "found the end of the text"},
      {"0 1 2 3 4 5 6", "the priority list has 7 activities, the project 8"},
      {"0 1 2 3 4 5 6 6", "names activity 6 twice"},
      {"0 1 2 3 4 5 6 8", "names activity 8, outside 0 to 7"},
      {"0 1 2 3 4 5 6 7 | (6 - 2)", "(6 - 2) does not name the smaller activity first"},
      {"0 1 2 3 4 5 6 7 | (2 - 9)", "(2 - 9) names an activity outside 0 to 7"},
      {"0 1 2 3 4 5 6 7 | (1 - 5)", "(1 - 5) links activities by precedence"},
      {"0 1 2 3 4 6 5 7 | (2 - 3) (2 - 3)", "(2 - 3) is given twice"},
      {"0 1 2 3 4 5 6 7 | (1 - 3)", "(1 - 3) fails the resource test"},
      {"xy: 0 1 2 3 4 5 6 7",
       "expected a policy class (ss, rb, ab or pp) or an activity number, found \"xy\""},
      {"rb 0 1 2 3 4 5 6 7", "expected a colon after the class rb, found \"0\""},
      {"rb: 0 1 2 3 4 6 5 7 | (2 - 3)", "a policy of class rb has no pairs, found 1"},
      {"ab: 0 1 2 3 4 5 6 7 | (2 - 3)", "a policy of class ab has no pairs, found 1"},
      {"ab: 0 4 1 2 3 5 6 7", "4 is ahead of its predecessor 1"},
      {"pp: 0 1 2 3 4 5 6 7 | (1 - 3)", "expected an arc such as (1 -> 6), found \"3\""},
      {"pp: 0 1 2 3 4 5 6 7 (1 -> 3)", "expected an activity number or | before the arcs"},
      {"pp: 0 1 2 3 4 5 6 7 | (0 -> 3)",
       "(0 -> 3) names an activity outside the inner ones, 1 to 6"},
      {"pp: 0 1 2 3 4 5 6 7 | (3 -> 7)", "(3 -> 7) names an activity outside the inner ones"},
      {"pp: 0 1 2 3 4 5 6 7 | (3 -> 3)", "(3 -> 3) joins an activity to itself"},
      {"pp: 0 1 2 3 4 5 6 7 | (1 -> 2)", "(1 -> 2) joins activities that can run together"},
      {"pp: 0 1 2 3 4 5 6 7 | (1 -> 3) (3 -> 1)", "(3 -> 1) closes a cycle"},
      {"pp: 0 1 2 3 4 5 6 7 | (1 -> 3) (1 -> 3)", "(1 -> 3) links activities linked by precedence"},
      {"pp: 0 1 2 3 4 5 6 7 | (1 -> 3) (2 - 4)", "expected an arc such as (1 -> 6)"},
  };
  for (const auto& c : cases) {
    Candidate read;
    std::string fault = parsePolicyText(c.text, read);
    if (fault.empty()) fault = policyFault(space, read);
    EXPECT_NE(fault.find(c.fault), std::string::npos) << c.text << ": " << fault;
  }
}

// The pair rules as checks: the list order and the resource test against
// the pairs before, in the given order.
TEST(PolicyText, PairRulesInTheGivenOrder) {
  Project project = fiveActivities();
  project.availability = {3.0};  // each pair fits, with its partners once
  const SearchSpace space = buildSearchSpace(project);
  const std::vector<int> list = {0, 1, 2, 3, 4};
  EXPECT_EQ(pairsFault(space, list, {{1, 2}, {1, 3}}), "");
  EXPECT_NE(pairsFault(space, list, {{1, 2}, {1, 3}, {2, 3}}).find("(2 - 3) fails the resource"),
            std::string::npos);
  EXPECT_NE(pairsFault(space, {0, 2, 1, 3, 4}, {{1, 2}}).find("has 2 ahead of 1"),
            std::string::npos);
  std::vector<SsPair> many(6, SsPair{1, 2});
  EXPECT_NE(pairsFault(space, list, many).find("more than the 5"), std::string::npos);
}

// On projects small enough to list every policy of the class, the search
// finds the best value there is, of class ss, rb and ab: beyond the list
// rules' lists, and with a pair on the six activities.
TEST(PolicySearch, FindsTheBestOfTheClassOnSmallProjects) {
  const struct {
    Project project;
    bool bestHasPairs;
  } cases[] = {{fiveActivities(), false}, {sixActivities(), true}, {sevenActivities(), false}};
  for (const auto& c : cases) {
    const SearchSpace space = buildSearchSpace(c.project);
    const std::vector<Candidate> all = wholeClass(space);
    std::vector<Candidate> lists;  // class rb: the policies without pairs
    for (const Candidate& candidate : all)
      if (candidate.ssPairs.empty()) lists.push_back({candidate.priorityList, {}, PolicyClass::rb});
    const Candidate* bestList = &lists[0];
    for (const Candidate& candidate : lists)
      if (exactValueOf(space, candidate) < exactValueOf(space, *bestList)) bestList = &candidate;
    SearchSettings rb = exactSearch(100000);
    rb.policyClass = PolicyClass::rb;
    const SearchOutcome foundList = searchPolicy(space, rb);
    EXPECT_EQ(foundList.value, exactValueOf(space, *bestList)) << c.project.activityCount;
    EXPECT_LE(foundList.evaluations, static_cast<long long>(lists.size()));
    EXPECT_TRUE(foundList.best.ssPairs.empty());
    EXPECT_EQ(foundList.best.policyClass, PolicyClass::rb);
    // Class ab: every precedence-feasible list, each its own policy.
    double bestAb = std::numeric_limits<double>::infinity();
    long long feasible = 0;
    std::vector<int> list = indexOrder(space.activityCount);
    do {
      if (linkAgainstList(c.project, list).from >= 0) continue;
      ++feasible;
      bestAb = std::min(bestAb, exactValueOf(space, {list, {}, PolicyClass::ab}));
    } while (std::next_permutation(list.begin(), list.end()));
    SearchSettings ab = exactSearch(100000);
    ab.policyClass = PolicyClass::ab;
    const SearchOutcome foundAb = searchPolicy(space, ab);
    EXPECT_EQ(foundAb.value, bestAb) << c.project.activityCount;
    EXPECT_LE(foundAb.evaluations, feasible);
    EXPECT_EQ(policyFault(space, foundAb.best), "");
    const Candidate* best = &all[0];
    for (const Candidate& candidate : all)
      if (exactValueOf(space, candidate) < exactValueOf(space, *best)) best = &candidate;
    const double rules = exactValueOf(space, {ruleList(c.project, ListRule::latestFinish), {}});
    const SearchOutcome found = searchPolicy(space, exactSearch(100000));
    const int n = c.project.activityCount;
    EXPECT_LT(exactValueOf(space, *best), rules) << n;
    EXPECT_EQ(found.value, exactValueOf(space, *best))
        << n << " activities, " << all.size() << " policies, " << found.evaluations << " evaluated";
    EXPECT_EQ(best->ssPairs.empty(), !c.bestHasPairs) << n;
    EXPECT_LE(found.evaluations, static_cast<long long>(all.size()));
    EXPECT_EQ(policyFault(space, found.best), "");
    EXPECT_EQ(exactValueOf(space, found.best), found.value);
  }
}

// A move costs what it touches, so long chains search their budget: a pure
// chain is a single policy (one evaluation, then the search ends), chains
// side by side and a chain with activities beside it search 20.
TEST(PolicySearch, LongChainsSearchTheirBudget) {
  const struct {
    int chains;
    bool side;
    long long evaluations;
  } cases[] = {{1, false, 1}, {2, false, 20}, {1, true, 20}};
  for (const auto& c : cases) {
    const SearchSpace space = buildSearchSpace(chainProject(2000, c.chains, c.side));
    SearchSettings s = exactSearch(20);
    s.fitness.kind = FitnessKind::simulated;
    const SearchOutcome found = searchPolicy(space, s);
    EXPECT_EQ(found.evaluations, c.evaluations) << c.chains << " chains, side " << c.side;
    EXPECT_EQ(policyFault(space, found.best), "");
    EXPECT_LT(found.value, std::numeric_limits<double>::infinity());
  }
}

// With an evaluation budget the outcome is the same for any threads, for
// both fitnesses and every class.
TEST(PolicySearch, SameOutcomeForAnyThreadCount) {
  SRCPSP_SKIP_WITHOUT_DATASETS();
  const Project project =
      testing::readProjectFile(testing::datasetsDir() + "/PROJECTS_J30/J30_7.RCP");
  const SearchSpace space = buildSearchSpace(project);
  for (const PolicyClass policyClass : policyClasses)
    for (const FitnessKind kind : {FitnessKind::exact, FitnessKind::simulated}) {
      SearchSettings s = exactSearch(60);
      s.policyClass = policyClass;
      s.fitness.kind = kind;
      s.fitness.durations = searchStreamKey(1, "J30_7.RCP", SearchStreamUse::fitnessDurations);
      const SearchOutcome one = searchPolicy(space, s);
      for (const int threads : {3, 8}) {
        const WorkerPoolHandle pool = createWorkerPool(threads);
        s.pool = pool.get();
        const SearchOutcome many = searchPolicy(space, s);
        EXPECT_EQ(policyText(many.best), policyText(one.best)) << threads;
        EXPECT_EQ(bitsOf(many.value), bitsOf(one.value)) << threads;
        EXPECT_EQ(many.evaluations, one.evaluations);
        EXPECT_EQ(many.schedules, one.schedules);
      }
    }
}

// The random method evaluates the batch's policies 0, 1, 2, ...: its best
// is the least exact mean among them.
TEST(PolicySearch, RandomMethodTakesTheBatchsPolicies) {
  const Project project = exampleProject();
  const SearchSpace space = buildSearchSpace(project);
  SearchSettings s = exactSearch(12);
  s.method = SearchMethod::random;
  s.streamName = "J30_1.RCP";
  const SearchOutcome found = searchPolicy(space, s);
  double best = exactValueOf(space, Candidate{drawPolicy(project, {0.5, 0.5})->priorityList,
                                              drawPolicy(project, {0.5, 0.5})->ssPairs});
  std::set<std::pair<std::uint64_t, std::uint64_t>> distinct;
  for (int policy = 0; static_cast<long long>(distinct.size()) < found.evaluations; ++policy) {
    const auto drawn = policy == 0 ? drawPolicy(project, {0.5, 0.5})
                                   : drawStreamPolicy(project, {0.5, 0.5},
                                                      streamKey(1, "J30_1.RCP", 0.5, 0.5, policy));
    const Candidate c{drawn->priorityList, drawn->ssPairs};
    const CandidateKey key = candidateKey(space, c);
    if (distinct.insert({key.words[0], key.words[1]}).second)
      best = std::min(best, exactValueOf(space, c));
  }
  EXPECT_EQ(found.evaluations, 12);
  EXPECT_EQ(found.value, best);
}

}  // namespace
}  // namespace srcpsp
