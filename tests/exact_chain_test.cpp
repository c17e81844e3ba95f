#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "evaluation/exact_chain.h"
#include "evaluation/pert_bound.h"
#include "evaluation/state_generation.h"
#include "parallel/worker_pool.h"
#include "policy/start_rule.h"
#include "tests/evaluation_fixture.h"
#include "tests/test_support.h"

// ctest label threads: ExactChainParallel

namespace srcpsp {
namespace {

using testing::bitsOf;

using testing::ActivityRow;
using testing::buildPolicy;
using testing::BuiltPolicy;
using testing::indexOrder;
using testing::projectOf;

constexpr std::uint64_t ampleMemory = 1ull << 32;

ExactChainResult exactOf(const BuiltPolicy& policy, WorkerPool* pool = nullptr,
                         ChainLimits limits = {100000000, ampleMemory}) {
  return evaluateExactChain(policy.tables, limits, pool);
}

// The figures by listing every path of completions: a path's time is a sum
// of independent exponential holding times, so its mean is the sum of
// their means and its variance the sum of their squares. Each state is a
// context of its own, decided by the start rule itself. An inner activity
// of duration 0 in progress finishes before anything else, the first
// started first, with probability 1 and no time.
struct PathSums {
  double finish = 0.0, first = 0.0, second = 0.0, stall = 0.0;
};

struct Context {
  std::vector<int> eligible, active, newly;
  std::vector<std::uint8_t> flags;
  std::vector<SetWord> notStarted, finished;
  std::vector<double> remaining;
  StartContext view() {
    return StartContext{
        eligible.data(), 0, flags.data(), notStarted.data(), finished.data(), remaining.data(),
        active.data(),   0};
  }
};

void listPaths(const BuiltPolicy& b, Context c, int eligibleCount, int activeCount, double p,
               double mean, double variance, PathSums& sums) {
  const StartRuleTables& t = b.tables;
  const int end = b.project.activityCount - 1;
  if (!contains(c.notStarted.data(), b.sets, end)) {
    sums.finish += p;
    sums.first += p * mean;
    sums.second += p * (variance + mean * mean);
    return;
  }
  int instant = -1;
  for (int j = activeCount - 1; j >= 0; --j)
    if (c.active[j] != end && !(t.rate[c.active[j]] > 0.0)) instant = j;
  double lambda = 0.0;
  for (int j = 0; j < activeCount; ++j) lambda += t.rate[c.active[j]];
  if (!(lambda > 0.0) && instant < 0) return void(sums.stall += p);
  for (int j = 0; j < activeCount; ++j) {
    const int f = c.active[j];
    if (instant >= 0 ? j != instant : !(t.rate[f] > 0.0)) continue;
    Context next = c;
    StartContext v = next.view();
    v.eligibleCount = eligibleCount;
    v.activeCount = 0;
    for (int q = 0; q < activeCount; ++q)
      if (q != j) v.activeList[v.activeCount++] = c.active[q];
    insert(v.finishedSet, b.sets, f);
    for (int k = 0; k < t.resourceCount; ++k) v.remaining[k] += requirementRow(b.project, f)[k];
    const int fresh = collectNewlyEligible(t, v, f, next.newly.data());
    std::vector<int> merged(b.project.activityCount);
    v.eligibleCount =
        mergeEligible(t, c.eligible.data(), eligibleCount, next.newly.data(), fresh, merged.data());
    std::copy(merged.begin(), merged.begin() + v.eligibleCount, next.eligible.begin());
    startEligible(t, v, [](int) {});
    compactEligible(v);
    if (instant >= 0)
      listPaths(b, next, v.eligibleCount, v.activeCount, p, mean, variance, sums);
    else
      listPaths(b, next, v.eligibleCount, v.activeCount, p * t.rate[f] / lambda, mean + 1 / lambda,
                variance + 1 / (lambda * lambda), sums);
  }
}

PathSums pathSums(const BuiltPolicy& b) {
  const int n = b.project.activityCount;
  Context c{std::vector<int>(n),
            std::vector<int>(n),
            std::vector<int>(n),
            std::vector<std::uint8_t>(n),
            std::vector<SetWord>(b.sets.blockCount),
            std::vector<SetWord>(b.sets.blockCount),
            std::vector<double>(b.project.resourceCount)};
  StartContext v = c.view();
  initialDecision(b.tables, v, [](int) {});
  PathSums sums;
  listPaths(b, c, v.eligibleCount, v.activeCount, 1.0, 0.0, 0.0, sums);
  return sums;
}

void expectNear(double actual, double expected, const std::string& what) {
  EXPECT_NEAR(actual, expected, 1e-12 * std::max(1.0, std::fabs(expected))) << what;
}

struct SmallCase {
  const char* name;
  std::vector<double> availability;
  std::vector<ActivityRow> rows;
  std::vector<int> priorityList;
  std::vector<SsPair> ssPairs;
};

std::vector<SmallCase> smallCases() {
  // Four activities between the start and the end; 1 and 2 need most of
  // the resource, so the list decides what runs together.
  const std::vector<ActivityRow> four = {{0, {0}, {1, 2, 3}}, {2, {2}, {4}}, {3, {2}, {5}},
                                         {1, {1}, {5}},       {4, {1}, {5}}, {0, {0}, {}}};
  return {
      {"one at a time", {2}, four, {0, 1, 2, 3, 4, 5}, {}},
      {"another list", {3}, four, {0, 3, 2, 1, 4, 5}, {}},
      {"an SS pair holds one back", {3}, four, {0, 1, 2, 3, 4, 5}, {{2, 3}}},
      {"no resources, two pairs",
       {},
       {{0, {}, {1, 2, 3}}, {2, {}, {4}}, {3, {}, {5}}, {1, {}, {5}}, {4, {}, {5}}, {0, {}, {}}},
       {0, 2, 1, 4, 3, 5},
       {{1, 3}, {2, 4}}},
      {"a successor of 0 with another predecessor",
       {1},
       {{0, {0}, {1, 2}}, {2, {1}, {2, 3}}, {1, {1}, {4}}, {3, {0}, {4}}, {0, {0}, {}}},
       {0, 2, 1, 3, 4},
       {}},
      {"a requirement above the availability stalls",
       {2},
       {{0, {0}, {1, 2}}, {1, {1}, {3}}, {2, {1}, {3}}, {1, {3}, {4}}, {0, {0}, {}}},
       {0, 1, 2, 3, 4},
       {}},
      {"an activity of duration 0 finishes as it starts",
       {1},
       {{0, {0}, {1, 2}}, {1, {1}, {4}}, {0, {0}, {3}}, {1, {0}, {4}}, {0, {0}, {}}},
       {0, 1, 2, 3, 4},
       {}},
      // 2 starts before 1, both of duration 0; finishing 1 first would hold
      // 5 back (3 takes the whole resource before it).
      {"two of duration 0 finish in start order",
       {2},
       {{0, {0}, {1, 2, 5}},
        {0, {1}, {3}},
        {0, {1}, {4}},
        {2, {2}, {6}},
        {3, {1}, {6}},
        {1, {1}, {6}},
        {0, {0}, {}}},
       {0, 2, 1, 3, 4, 5, 6},
       {}},
      {"the end activity not after all",
       {1},
       {{0, {0}, {1, 2}}, {1, {1}, {3}}, {5, {0}, {}}, {0, {0}, {}}},
       {0, 1, 2, 3},
       {}},
  };
}

TEST(ExactChain, EqualsTheSumOverEveryPathOnSmallProjects) {
  for (const SmallCase& c : smallCases()) {
    SCOPED_TRACE(c.name);
    const auto b = buildPolicy(projectOf(c.availability, c.rows), c.priorityList, c.ssPairs);
    const PathSums sums = pathSums(*b);
    const ExactChainResult r = exactOf(*b);
    ASSERT_EQ(r.status, ChainStatus::ok);
    expectNear(r.finishProbability, sums.finish, "finish probability");
    expectNear(r.stallProbability, sums.stall, "stall probability");
    if (sums.finish == 0.0) continue;
    const double mean = sums.first / sums.finish;
    expectNear(r.meanMakespan, mean, "mean");
    expectNear(r.standardDeviation, std::sqrt(sums.second / sums.finish - mean * mean), "sd");
  }
}

// The same chain written plainly (the dialogue's store keyed by both sets,
// its lists kept per state) on benchmark projects, where the reported state
// of the level before the last is the end activity's start.
TEST(ExactChain, AgreesWithThePlainChainOnBenchmarkProjects) {
  SRCPSP_SKIP_WITHOUT_DATASETS();
  for (const int k : {1, 30, 118, 250, 480}) {
    for (const srcpsp::Answers a : {srcpsp::Answers{0.5, 0.5}, srcpsp::Answers{0.2, 0.8}}) {
      SCOPED_TRACE(std::to_string(k) + " " + std::to_string(a.switching));
      const auto b = srcpsp::drawPolicy(
          testing::readProjectFile(testing::datasetsDir() + "/PROJECTS_J30/J30_" +
                                   std::to_string(k) + ".RCP"),
          a);
      auto store = testing::storeFor(*b, 400000);
      GenerationScratch scratch = createGenerationScratch(
          b->project.activityCount, b->project.resourceCount, b->sets.blockCount);
      const Generation plain =
          generateStates(*store, scratch, b->tables, nullptr,
                         {StateLookup::indexed, StateKey::finishedAndNotStarted});
      ASSERT_FALSE(plain.overflow);
      const ExactChainResult r = exactOf(*b);
      expectNear(r.meanMakespan, plain.reported.time, "mean");
      expectNear(r.finishProbability, plain.reported.probability, "finish probability");
      EXPECT_EQ(r.totalStates, plain.totalStates - 2) << "all but the end's start and completion";
    }
  }
}

// With ample resources and no SS pairs the finished set fixes the set in
// progress: merging loses nothing, and the policy is the ample-resources
// bound's own.
TEST(ExactChain, MergedExactAndTheBoundAgreeWithAmpleResourcesAndNoPairs) {
  SRCPSP_SKIP_WITHOUT_DATASETS();
  for (const int k : {1, 77, 118, 250, 401}) {
    Project p = testing::readProjectFile(testing::datasetsDir() + "/PROJECTS_J30/J30_" +
                                         std::to_string(k) + ".RCP");
    for (int r = 0; r < p.resourceCount; ++r) p.availability[r] = 1e9;
    const auto drawn = srcpsp::drawPolicy(p, srcpsp::Answers{0.7, 0.0});
    ASSERT_TRUE(drawn->ssPairs.empty());
    auto store = testing::storeFor(*drawn, dialogueMaxStates);
    const Generation merged = generateStates(*store, drawn->tables, nullptr);
    const ExactChainResult exact = exactOf(*drawn);
    const ExactChainResult bound =
        evaluatePertBound(p, exponentialDurations(p), {100000000, ampleMemory}, nullptr);
    ASSERT_FALSE(merged.overflow);
    expectNear(exact.meanMakespan, merged.reported.time, "exact and merged");
    expectNear(bound.meanMakespan, exact.meanMakespan, "bound and exact");
    expectNear(bound.standardDeviation, exact.standardDeviation, "their deviations");
    EXPECT_EQ(bound.totalStates, exact.totalStates) << k;
  }
}

// The bound lies below the policy's own mean where resources bind.
TEST(ExactChain, TheBoundIsBelowEveryPolicy) {
  SRCPSP_SKIP_WITHOUT_DATASETS();
  const Project p = testing::readProjectFile(testing::datasetsDir() + "/PROJECTS_J30/J30_5.RCP");
  const ExactChainResult bound =
      evaluatePertBound(p, exponentialDurations(p), {100000000, ampleMemory}, nullptr);
  ASSERT_EQ(bound.status, ChainStatus::ok);
  for (const srcpsp::Answers a : {srcpsp::Answers{0.5, 0.5}, srcpsp::Answers{0.1, 0.9}}) {
    const ExactChainResult policy = exactOf(*srcpsp::drawPolicy(p, a));
    EXPECT_LT(bound.meanMakespan, policy.meanMakespan);
  }
}

// Published by a literal run of the unmerged chain, answers 0.5 and 0.5.
TEST(ExactChain, LiteralReferenceValues) {
  SRCPSP_SKIP_WITHOUT_DATASETS();
  const struct {
    int project;
    double mean;
  } cases[] = {{1, 68.508244148258839}, {250, 84.343439006362217}};
  for (const auto& c : cases) {
    const auto b =
        srcpsp::drawPolicy(testing::readProjectFile(testing::datasetsDir() + "/PROJECTS_J30/J30_" +
                                                    std::to_string(c.project) + ".RCP"),
                           srcpsp::Answers{0.5, 0.5});
    const ExactChainResult r = exactOf(*b);
    EXPECT_NEAR(r.meanMakespan, c.mean, 4e-14 * c.mean) << c.project;
    EXPECT_NEAR(r.finishProbability, 1.0, 1e-12) << c.project;
  }
}

// The Patterson files with inner activities of duration 0: the chain and
// the bound finish with probability 1, never stalling for them.
TEST(ExactChain, DurationZeroInPattersonFilesFinishes) {
  SRCPSP_SKIP_WITHOUT_DATASETS();
  for (const char* file : {"pat9.rcp", "pat13.rcp"}) {
    const Project p = testing::readProjectFile(testing::datasetsDir() + "/patterson/" + file);
    const auto b = srcpsp::drawPolicy(p, srcpsp::Answers{0.5, 0.5});
    for (const ExactChainResult& r :
         {exactOf(*b),
          evaluatePertBound(p, exponentialDurations(p), {100000000, ampleMemory}, nullptr)}) {
      EXPECT_EQ(r.status, ChainStatus::ok) << file;
      EXPECT_NEAR(r.finishProbability, 1.0, 1e-12) << file;
      EXPECT_EQ(r.stallProbability, 0.0) << file;
      EXPECT_TRUE(std::isfinite(r.meanMakespan) && r.meanMakespan > 0.0) << file;
      EXPECT_TRUE(std::isfinite(r.standardDeviation)) << file;
    }
  }
}

// Every figure to the bit for any number of threads, also where a level
// takes several blocks (the widest layered project: 99,999 states a level).
TEST(ExactChainParallel, SameBitsForAnyThreadCount) {
  SRCPSP_SKIP_WITHOUT_DATASETS();
  std::vector<std::unique_ptr<DrawnPolicy>> policies;
  policies.push_back(srcpsp::drawPolicy(
      testing::readProjectFile(testing::datasetsDir() + "/PROJECTS_J30/J30_118.RCP"),
      srcpsp::Answers{0.3, 0.1}));
  policies.push_back(
      testing::policyInIndexOrder(testing::layeredProject(testing::widestLevel99999())));
  for (const auto& b : policies) {
    const int file = b->project.activityCount;
    const ExactChainResult one = exactOf(*b);
    ASSERT_EQ(one.status, ChainStatus::ok) << file;
    for (const int threads : {2, 3, 8}) {
      WorkerPoolHandle pool = createWorkerPool(threads);
      const ExactChainResult r = exactOf(*b, pool.get());
      EXPECT_EQ(bitsOf(r.meanMakespan), bitsOf(one.meanMakespan)) << file << " " << threads;
      EXPECT_EQ(bitsOf(r.standardDeviation), bitsOf(one.standardDeviation)) << threads;
      EXPECT_EQ(bitsOf(r.finishProbability), bitsOf(one.finishProbability)) << threads;
      EXPECT_EQ(r.totalStates, one.totalStates) << threads;
      EXPECT_EQ(r.peakBytes, one.peakBytes) << threads;
    }
  }
}

// The packed decisions are the rule's: the same figures and states, to the
// bit, on benchmark projects and the small cases (which mostly pack).
TEST(ExactChain, PackedDecisionsAreTheRules) {
  std::vector<std::unique_ptr<DrawnPolicy>> policies;
  for (const SmallCase& c : smallCases())
    policies.push_back(buildPolicy(projectOf(c.availability, c.rows), c.priorityList, c.ssPairs));
  // Beyond 64 activities: a chain of 65 and one beside it, held back by an
  // SS pair until the chain's last activity (in the second word) starts.
  std::vector<ActivityRow> rows(68, ActivityRow{1.0, {1}, {}});
  rows[0] = {0.0, {0}, {1, 66}};
  for (int i = 1; i < 65; ++i) rows[i].successors = {i + 1};
  rows[65].successors = rows[66].successors = {67};
  rows[67] = {0.0, {0}, {}};
  policies.push_back(buildPolicy(projectOf({2}, rows), indexOrder(68), {{65, 66}}));
  if (!testing::datasetsDir().empty())
    for (int k = 1; k <= 480; k += 23)
      policies.push_back(srcpsp::drawPolicy(
          testing::readProjectFile(testing::datasetsDir() + "/PROJECTS_J30/J30_" +
                                   std::to_string(k) + ".RCP"),
          srcpsp::Answers{0.4, 0.6}));
  for (const auto& b : policies) {
    const ExactChainResult packed = exactOf(*b);
    const ExactChainResult rule = exactOf(*b, nullptr, {100000000, ampleMemory, true});
    const int n = b->project.activityCount;
    EXPECT_EQ(bitsOf(packed.meanMakespan), bitsOf(rule.meanMakespan)) << n;
    EXPECT_EQ(bitsOf(packed.standardDeviation), bitsOf(rule.standardDeviation)) << n;
    EXPECT_EQ(bitsOf(packed.finishProbability), bitsOf(rule.finishProbability)) << n;
    EXPECT_EQ(bitsOf(packed.stallProbability), bitsOf(rule.stallProbability)) << n;
    EXPECT_EQ(packed.totalStates, rule.totalStates) << n;
  }
}

// A chain run inside the bodies of a loop, on no pool of its own or on the
// loop's, takes its chunks under the caller's worker number: the same bits.
TEST(ExactChainParallel, InsideTheBodiesOfALoop) {
  const auto b = testing::policyInIndexOrder(testing::layeredProject({{1, 1, 1}, {1, 1}, {4}}));
  const ExactChainResult one = exactOf(*b);
  WorkerPoolHandle pool = createWorkerPool(4);
  std::vector<ExactChainResult> results(16);
  parallelFor(pool.get(), 16, [&](long long k, int) {
    results[k] = exactOf(*b, k % 2 == 0 ? nullptr : pool.get());
  });
  for (const ExactChainResult& r : results) {
    EXPECT_EQ(bitsOf(r.meanMakespan), bitsOf(one.meanMakespan));
    EXPECT_EQ(r.totalStates, one.totalStates);
  }
}

// Where the states per level or the memory run out, the chain says so and
// names the level; a budget below the least a chain needs refuses at once.
TEST(ExactChain, LimitsEndTheChainWithTheLevelReached) {
  const auto b = testing::policyInIndexOrder(testing::layeredProject({{1, 1, 1}, {1, 1}, {4}}));
  const ExactChainResult full = exactOf(*b);
  ASSERT_EQ(full.status, ChainStatus::ok);
  const ExactChainResult few = exactOf(*b, nullptr, {full.largestLevel - 1, ampleMemory});
  EXPECT_EQ(few.status, ChainStatus::overflow);
  EXPECT_GT(few.levels, 0);
  EXPECT_LE(few.levels, full.levels);
  const ExactChainResult exact = exactOf(*b, nullptr, {full.largestLevel, ampleMemory});
  EXPECT_EQ(exact.status, ChainStatus::ok);
  const ExactChainResult small = exactOf(*b, nullptr, {1000, full.peakBytes - 1});
  EXPECT_EQ(small.status, ChainStatus::overflow);
  EXPECT_EQ(exactOf(*b, nullptr, {1000, 1000}).status, ChainStatus::tooLarge);
}

}  // namespace
}  // namespace srcpsp
