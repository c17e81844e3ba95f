/*
 * Checks the least mean makespan that evaluateOptimum finds for a project, with its deviation and
 * its table of decisions, against figures reached by other routes. Tiny projects are compared with
 * a full enumeration of decision trees and with a plain recursion; on J30 projects the optimum
 * must lie between a bound free of resource limits and the mean of one drawn policy. The tables
 * are replayed by simulation and sent through their text form. A run in half the memory or on
 * sixteen threads must give the same bits as a plain one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "evaluation/exact_chain.h"
#include "evaluation/pert_bound.h"
#include "optimum/decision_table.h"
#include "optimum/optimum.h"
#include "optimum/table_simulation.h"
#include "parallel/worker_pool.h"
#include "tests/evaluation_fixture.h"
#include "tests/optimum_fixture.h"
#include "tests/test_support.h"

// ctest label threads: OptimumParallel

namespace srcpsp {
namespace {

using testing::OptimumCase;
using testing::optimumCases;
using testing::PlainRecursion;
using testing::projectOfCase;

// Two GiB, so a test meets the memory limit only when it passes a smaller budget itself.
constexpr std::uint64_t ampleMemory = 1ull << 31;

OptimumResult optimumOf(const Project& p, WorkerPool* pool = nullptr,
                        DecisionTable* table = nullptr, std::uint64_t memory = ampleMemory) {
  return evaluateOptimum(p, OptimumLimits{memory}, pool, table);
}

// The values of every decision tree from the state before a decision: a
// tree chooses a start set there and a tree after each completion.
std::vector<double> everyPolicy(const Project& p, std::uint64_t finished, std::uint64_t progress,
                                std::uint64_t startSuccessors,
                                const std::vector<std::uint64_t>& before) {
  // The last index is the end activity; in every set here bit a stands for the activity of index
  // a.
  const int end = p.activityCount - 1;
  // A direct successor of the start is eligible without a look at its other predecessors; any
  // other activity waits until all its transitive predecessors have finished. Running and finished
  // activities are ruled out first, so none starts twice.
  const auto eligible = [&](int a) {
    return !((finished | progress) >> a & 1) &&
           ((startSuccessors >> a & 1) || (before[a] & ~finished) == 0);
  };
  // Once the end can start, the rest of the makespan is 0. That is one tree, not none: an empty
  // result would wipe out every combination the caller builds on it.
  if (eligible(end) || ((startSuccessors >> end & 1))) return {0.0};
  std::uint64_t open = 0;
  for (int a = 1; a < end; ++a)
    if (eligible(a)) open |= 1ull << a;
  std::vector<double> values;
  // Goes through the subsets of open downwards, ending with the empty set, which means waiting:
  // open 0110 gives 0110, 0100, 0010, 0000. Stepping on from 0 would wrap round to open again, so
  // the break at the bottom ends the loop once the empty set has been tried.
  for (std::uint64_t start = open;; start = (start - 1) & open) {
    const std::uint64_t run = progress | start;
    // Waiting with nothing in progress is no decision: no completion would follow, and lambda
    // below would be 0.
    bool fits = run != 0;
    for (int k = 0; k < p.resourceCount && fits; ++k) {
      double used = 0.0;
      for (int a = 0; a < end; ++a)
        if (run >> a & 1) used += requirementRow(p, a)[k];
      fits = used <= p.availability[k];
    }
    if (fits) {
      // Durations are exponential with the given means, so the next completion comes at the sum of
      // the rates. Means 1 and 3 give lambda 4/3, an expected step of 0.75, and chances of 0.75
      // and 0.25 to finish first. The exponential has no memory, so the sets alone describe the
      // state and elapsed time is not carried along.
      double lambda = 0.0;
      for (int a = 0; a < end; ++a)
        if (run >> a & 1) lambda += 1.0 / p.duration[a];
      std::vector<double> trees{1.0 / lambda};
      for (int a = 0; a < end; ++a) {
        if (!(run >> a & 1)) continue;
        const double q = 1.0 / p.duration[a] / lambda;
        const std::vector<double> after =
            everyPolicy(p, finished | 1ull << a, run & ~(1ull << a), startSuccessors, before);
        // Each completion may be followed by its own choice of tree, so every value so far meets
        // every value after a: 2 trees after one completion and 3 after another make 6. If nothing
        // can follow a, combined is empty and this start set adds no value.
        std::vector<double> combined;
        for (const double t : trees)
          for (const double c : after) combined.push_back(t + q * c);
        trees.swap(combined);
      }
      values.insert(values.end(), trees.begin(), trees.end());
    }
    if (start == 0) break;
  }
  return values;
}

// Hands back the number of trees through policies, counting trees of equal value separately. With
// no tree at all the result stays infinite.
double bestOfEveryPolicy(const Project& p, std::size_t& policies) {
  std::vector<std::uint64_t> before(p.activityCount, 0);
  // Transitive closure by passes until nothing changes, so indices need not follow precedence. For
  // the arcs 0 to 2, 2 to 1 and 1 to 3 the first pass leaves before[3] at {1}, the second adds 0
  // and 2, and the third finds nothing new.
  for (bool changed = true; changed;) {
    changed = false;
    for (int a = 0; a < p.activityCount; ++a)
      for (const int s : successorsOf(p, a)) {
        const std::uint64_t was = before[s];
        before[s] |= 1ull << a | before[a];
        changed = changed || was != before[s];
      }
  }
  std::uint64_t startSuccessors = 0;
  for (const int s : successorsOf(p, 0)) startSuccessors |= 1ull << s;
  // The finished set 1 is bit 0: the start activity counts as done and nothing is in progress yet.
  const std::vector<double> values = everyPolicy(p, 1, 0, startSuccessors, before);
  double best = std::numeric_limits<double>::infinity();
  for (const double v : values) best = std::min(best, v);
  policies = values.size();
  return best;
}

// The number of trees multiplies over the completions, so this check suits only tiny projects. Its
// tolerance is relative to the best value and so does not depend on the scale of the durations.
TEST(Optimum, EqualsTheBestOfEveryPolicyOnTinyProjects) {
  std::vector<std::pair<std::string, Project>> projects;
  for (const OptimumCase& c : optimumCases()) projects.emplace_back(c.name, projectOfCase(c));
  for (std::uint64_t seed = 1; seed <= 12; ++seed)
    projects.emplace_back("drawn " + std::to_string(seed), testing::drawnSmallProject(seed));
  for (const auto& [name, p] : projects) {
    std::size_t policies = 0;
    const double best = bestOfEveryPolicy(p, policies);
    const OptimumResult r = optimumOf(p);
    ASSERT_EQ(r.status, OptimumStatus::ok) << name << ": " << r.message;
    EXPECT_NEAR(r.meanMakespan, best, 1e-12 * best) << name << " over " << policies << " policies";
  }
}

TEST(Optimum, EqualsThePlainRecursion) {
  std::vector<std::pair<std::string, Project>> projects;
  for (const OptimumCase& c : optimumCases()) projects.emplace_back(c.name, projectOfCase(c));
  for (std::uint64_t seed = 1; seed <= 40; ++seed)
    projects.emplace_back("drawn " + std::to_string(seed), testing::drawnSmallProject(seed));
  for (const auto& [name, p] : projects) {
    PlainRecursion plain(p);
    const double expected = plain.optimum();
    const OptimumResult r = optimumOf(p);
    ASSERT_EQ(r.status, OptimumStatus::ok) << name << ": " << r.message;
    EXPECT_NEAR(r.meanMakespan, expected, 1e-12 * expected) << name;
    // The makespan is a sum of random steps, so its deviation cannot be 0 in a filled result.
    EXPECT_GT(r.standardDeviation, 0.0) << name;
  }
}

TEST(Optimum, WaitingCanBeatEveryPolicyThatNeverWaits) {
  for (const OptimumCase& c : optimumCases()) {
    if (std::string(c.name) != "WaitingBeatsStarting") continue;
    const Project p = projectOfCase(c);
    PlainRecursion neverWaits(p, true);
    const double withoutWaiting = neverWaits.optimum();
    const OptimumResult r = optimumOf(p);
    // The gap has to exceed a whole time unit, far beyond any rounding.
    EXPECT_LT(r.meanMakespan, withoutWaiting - 1.0);
    DecisionTable table;
    optimumOf(p, nullptr, &table);
    // Looks up the first decision: finished holds only the start activity, progress is empty. Bit
    // 1 of the entry is index 1, which the project file counts as 2.
    const DecisionEntry* first = findDecision(table, 1, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->started, 1u << 1) << "starts activity 2 of the file alone, leaving 4 waiting";
  }
}

// The figures where the model cannot take the project, or the memory
// cannot take the states.
TEST(Optimum, RefusesWhatTheModelCannotTake) {
  const Project shared = projectOfCase(optimumCases()[0]);
  Project zero = shared;
  // Index 2 is the activity the message calls 3, since files count from 1. A mean of 0 would make
  // its rate infinite.
  zero.duration[2] = 0.0;
  Project negative = shared;
  negative.requirement[1] = -1.0;
  Project tooLarge = shared;
  tooLarge.requirement[1] = 5.0;  // activity 2 needs more than there is
  struct Case {
    const char* name;
    Project project;
    std::uint64_t memory;
    OptimumStatus status;
    const char* message;
  };
  // The status unsupported goes with projects the model cannot express, tooLarge with ones whose
  // sets do not fit a 64-bit word or whose first level does not fit the budget. Each message is
  // matched by a fragment only.
  const std::vector<Case> cases{
      {"duration 0", zero, ampleMemory, OptimumStatus::unsupported, "activity 3"},
      {"negative amount", negative, ampleMemory, OptimumStatus::unsupported, "negative"},
      {"an activity that never fits", tooLarge, ampleMemory, OptimumStatus::unsupported,
       "no policy can start the end"},
      {"a budget below the first level", shared, 1000, OptimumStatus::tooLarge, "memory"},
      {"more activities than a word", testing::layeredProject({{68}}), ampleMemory,
       OptimumStatus::tooLarge, "more than 64 activities"},
  };
  for (const Case& c : cases) {
    const OptimumResult r = optimumOf(c.project, nullptr, nullptr, c.memory);
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_NE(r.message.find(c.message), std::string::npos) << c.name << ": " << r.message;
    // A refusal leaves the mean at 0, so no partial figure can pass for an answer.
    EXPECT_EQ(r.meanMakespan, 0.0) << c.name;
  }
}

// Reads from the datasets directory, so each test that calls it first skips when the datasets are
// absent.
Project j30(int number) {
  return testing::readProjectFile(testing::datasetsDir() + "/PROJECTS_J30/J30_" +
                                  std::to_string(number) + ".RCP");
}

TEST(Optimum, OverflowNamesTheLevelThatDidNotFit) {
  SRCPSP_SKIP_WITHOUT_DATASETS();
  const OptimumResult whole = optimumOf(j30(1));
  // Within half its peak the levels' arrivals no longer fit beside the keys
  // at once: they are generated in rounds, to the same figures.
  const OptimumResult rounds = optimumOf(j30(1), nullptr, nullptr, whole.peakBytes / 2);
  ASSERT_EQ(rounds.status, OptimumStatus::ok);
  EXPECT_LE(rounds.peakBytes, whole.peakBytes / 2);
  // Compared byte by byte with no tolerance: working in rounds may not change even the last bit.
  EXPECT_EQ(std::memcmp(&rounds.meanMakespan, &whole.meanMakespan, sizeof(double)), 0);
  EXPECT_EQ(rounds.totalStates, whole.totalStates);
  // The keys of every level and two levels' values must fit: what the
  // middle level counts cannot take the rest, and the pass stops before
  // the budget is exceeded.
  const std::uint64_t middle = whole.levelBytes[whole.levelBytes.size() / 2];
  const OptimumResult r = optimumOf(j30(1), nullptr, nullptr, middle);
  EXPECT_EQ(r.status, OptimumStatus::overflow);
  // The pass gets beyond the first level but not to the last, which sets overflow apart from
  // tooLarge. Here peakBytes lies above the budget, while the successful run in rounds had to stay
  // within it.
  EXPECT_GT(r.levels, 1);
  EXPECT_LT(r.levels, whole.levels);
  EXPECT_GT(r.peakBytes, middle);
  EXPECT_EQ(r.meanMakespan, 0.0);
}

TEST(Optimum, EqualsTheBoundWithAmpleResources) {
  SRCPSP_SKIP_WITHOUT_DATASETS();
  for (const int number : {1, 77, 240, 333, 480}) {
    Project p = j30(number);
    // With a million units of every resource no activities conflict, so starting each one as soon
    // as its predecessors finish is optimal and the optimum meets the bound.
    for (double& a : p.availability) a = 1e6;
    const ExactChainResult bound =
        evaluatePertBound(p, ChainLimits{100000000, ampleMemory}, nullptr);
    const OptimumResult r = optimumOf(p);
    ASSERT_EQ(r.status, OptimumStatus::ok);
    EXPECT_NEAR(r.meanMakespan, bound.meanMakespan, 1e-11 * bound.meanMakespan) << number;
    EXPECT_NEAR(r.standardDeviation, bound.standardDeviation, 1e-9 * bound.standardDeviation)
        << number;
  }
}

TEST(Optimum, LiesBetweenTheBoundAndTheDialoguesPolicy) {
  SRCPSP_SKIP_WITHOUT_DATASETS();
  for (const int number : {1, 50, 150, 250, 350, 450}) {
    const Project p = j30(number);
    const ChainLimits limits{100000000, ampleMemory};
    const ExactChainResult bound = evaluatePertBound(p, limits, nullptr);
    // This is one policy among those the optimum ranges over, so its mean can only be equal or
    // larger. The bound leaves resources out, so it can only be equal or smaller.
    const auto policy = testing::drawPolicy(p, 0.5, 0.5);
    const ExactChainResult chain = evaluateExactChain(policy->tables, limits, nullptr);
    const OptimumResult r = optimumOf(p);
    ASSERT_EQ(r.status, OptimumStatus::ok);
    EXPECT_LE(r.meanMakespan, chain.meanMakespan) << number;
    EXPECT_GE(r.meanMakespan, bound.meanMakespan) << number;
  }
}

TEST(OptimumParallel, SameBitsForAnyThreadCount) {
  SRCPSP_SKIP_WITHOUT_DATASETS();
  const Project p = j30(2);
  DecisionTable one, sixteen;
  const OptimumResult a = optimumOf(p, nullptr, &one);
  const auto pool = createWorkerPool(16);
  const OptimumResult b = optimumOf(p, pool.get(), &sixteen);
  EXPECT_EQ(std::memcmp(&a.meanMakespan, &b.meanMakespan, sizeof(double)), 0);
  EXPECT_EQ(std::memcmp(&a.standardDeviation, &b.standardDeviation, sizeof(double)), 0);
  EXPECT_EQ(a.totalStates, b.totalStates);
  EXPECT_EQ(a.largestLevel, b.largestLevel);
  // Entries are compared in order, so the way work is split among threads may not show in the
  // table either.
  EXPECT_TRUE(one.entries == sixteen.entries);
}

// A million runs of the table against the recursion's mean and deviation.
void expectSimulationAgrees(const Project& p, WorkerPool* pool, const std::string& name) {
  DecisionTable table;
  const OptimumResult r = optimumOf(p, pool, &table);
  // A failed ASSERT leaves only this function; the caller's loop goes on to its next project.
  ASSERT_EQ(r.status, OptimumStatus::ok) << name;
  const TableSimulation s = simulateDecisionTable(p, table, 1000000, 20261219, pool);
  // Every state the runs reach must have an entry; one without would leave the simulation no
  // decision to follow.
  EXPECT_EQ(s.unknownStates, 0) << name;
  EXPECT_EQ(s.runs, 1000000) << name;
  // With a million runs the standard error is a thousandth of the deviation. For a deviation of 10
  // the mean may stray by about 0.04 and the deviation itself by 0.1.
  EXPECT_NEAR(s.meanMakespan, r.meanMakespan, 4.0 * s.standardError) << name;
  EXPECT_NEAR(s.standardDeviation, r.standardDeviation, 0.01 * r.standardDeviation) << name;
}

TEST(OptimumParallel, SimulatedTableAgreesWithTheFigures) {
  const auto pool = createWorkerPool(8);
  for (const OptimumCase& c : optimumCases())
    expectSimulationAgrees(projectOfCase(c), pool.get(), c.name);
}

TEST(OptimumTable, ReadsWhatItWrites) {
  DecisionTable table;
  optimumOf(projectOfCase(optimumCases()[5]), nullptr, &table);
  std::ostringstream text;
  writeDecisionTable(text, table, "eight.rcp");
  const TableReading back = readDecisionTable(text.str());
  ASSERT_EQ(back.error, "");
  EXPECT_TRUE(back.table.entries == table.entries);
  // Exact equality, so the text must carry enough digits to restore each double to the bit.
  EXPECT_EQ(back.table.meanMakespan, table.meanMakespan);
  EXPECT_EQ(back.table.standardDeviation, table.standardDeviation);
  EXPECT_EQ(back.table.activityCount, 8);
}

TEST(OptimumTable, NamesTheLineOfABrokenTable) {
  const std::string head =
      "srcpsp optimal decisions 1\nproject x\nactivities 5\noptimum 3.5 1.25\n";
  struct Case {
    std::string text;
    const char* message;
  };
  // An activity count of 99 is beyond the 64 bits of a set, and the fourteen-digit one beyond a
  // 32-bit int; both must end in the same error. When entries run out early, the line named is the
  // one where the next was due.
  const std::vector<Case> cases{
      {"srcpsp optimal decisions 2\n", "line 1: expected \"srcpsp optimal decisions 1\""},
      {"srcpsp optimal decisions 1\nproject x\nactivities 99\n", "line 3: expected activities"},
      {"srcpsp optimal decisions 1\nproject x\nactivities 99999999999999\n",
       "line 3: expected activities"},
      {head + "decisions two\n", "line 5: expected decisions COUNT"},
      {head + "decisions 1\n1 0 zz\n", "line 6: expected three hexadecimal sets"},
      {head + "decisions 2\n3 0 4\n1 0 2\n", "line 7: expected entries in increasing order"},
      {head + "decisions 1\n1 0 2\n", ""},
      {head + "decisions 1\n1 0 2\n1 2 4\n", "line 7: expected the end of the table"},
      {head + "decisions 2\n1 0 2\n", "line 7: expected three hexadecimal sets"},
  };
  for (const Case& c : cases) {
    const TableReading r = readDecisionTable(c.text);
    // Only the beginning is compared, so a message may go on after the expected text.
    EXPECT_EQ(r.error.substr(0, std::string(c.message).size()), c.message) << c.text;
  }
}

}  // namespace
}  // namespace srcpsp

namespace srcpsp {
namespace {

// Every J30 project, from the sweep's own ctest entry (ctest -L sweep):
// the optimum between the bound and the dialogue's policy, and every 20th
// project's table simulated a million times. Over the 24 comparisons a
// correct table strays beyond four standard errors by chance about once
// in 700 changes of the stream.
TEST(Sweep, OptimumOfEveryJ30ProjectBetweenTheBoundAndThePolicyAndItsTableSimulates) {
  // Without the environment variable the test skips itself, which keeps 480 projects out of an
  // ordinary run.
  if (!std::getenv("SRCPSP_SWEEP")) GTEST_SKIP() << "the sweep runs on its own: ctest -L sweep";
  SRCPSP_SKIP_WITHOUT_DATASETS();
  const auto pool = createWorkerPool(8);
  const ChainLimits limits{100000000, ampleMemory};
  for (int number = 1; number <= 480; ++number) {
    const Project p = j30(number);
    const ExactChainResult bound = evaluatePertBound(p, limits, pool.get());
    const auto policy = testing::drawPolicy(p, 0.5, 0.5);
    const ExactChainResult chain = evaluateExactChain(policy->tables, limits, pool.get());
    const OptimumResult r = optimumOf(p, pool.get());
    ASSERT_EQ(r.status, OptimumStatus::ok) << number;
    EXPECT_LE(r.meanMakespan, chain.meanMakespan) << number;
    EXPECT_GE(r.meanMakespan, bound.meanMakespan) << number;
    // The optimum above was computed without a table, so these projects are solved a second time
    // to fill one.
    if (number % 20 == 0) expectSimulationAgrees(p, pool.get(), "J30_" + std::to_string(number));
  }
}

}  // namespace
}  // namespace srcpsp
