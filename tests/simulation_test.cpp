#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "evaluation/evaluation_report.h"
#include "evaluation/state_generation.h"
#include "evaluation/state_store.h"
#include "parallel/worker_count.h"
#include "parallel/worker_pool.h"
#include "policy/priority_list.h"
#include "policy/stream_source.h"
#include "simulation/duration_source.h"
#include "simulation/kernel_choice.h"
#include "simulation/makespan_quantiles.h"
#include "simulation/run_tables.h"
#include "simulation/simulated_run.h"
#include "simulation/simulation.h"
#include "simulation/simulation_report.h"
#include "tests/literal_simulation.h"
#include "tests/policy_fixture.h"
#include "tests/test_support.h"

// ctest label threads: SimulationAgainstExactEvaluation SimulationParallel
// ctest label threads: SimulationPlan SimulationRun SimulationStall SimulationSummary
// ctest label threads: SimulationWorkspace

namespace srcpsp {
namespace {

using testing::bitsOf;

// The runs the dialogue simulates.
constexpr int dialogueRuns = 1000000;

using testing::ActivityRow;
using testing::buildPolicy;
using testing::BuiltPolicy;
using testing::projectOf;

const int workerCounts[] = {1, 2, 3, 7};

std::string printedMean(double mean) {
  std::ostringstream out;
  printSimulationReport(out, dialogueRuns, mean);
  return out.str();
}

// A source whose next draws are the given ones (at most two): the draw is
// bits 16 to 30 of the next state, so the other 17 bits of that state are
// searched, and the state before it is found through the inverse multiplier.
RandomSource sourceBefore(const std::vector<int>& draws) {
  std::uint32_t inverse = randomMultiplier;
  for (int step = 0; step < 5; ++step) inverse *= 2u - randomMultiplier * inverse;
  for (std::uint32_t free = 0; free < (1u << 17); ++free) {
    const std::uint32_t next =
        (static_cast<std::uint32_t>(draws[0]) << 16) | (free & 0xFFFFu) | ((free >> 16) << 31);
    RandomSource source{(next - randomIncrement) * inverse}, probe = source;
    bool matches = true;
    for (const int draw : draws) matches = matches && drawRandom(probe) == draw;
    if (matches) return source;
  }
  ADD_FAILURE() << "no source state gives these draws";
  return {};
}

// The durations of one run as a plain reading of the rule computes them:
// an activity of duration 0 takes its draw and finishes as it starts.
std::vector<double> durationsOfRun(const BuiltPolicy& built, RandomSource source) {
  const int n = built.project.activityCount;
  std::vector<double> duration(n, 0.0);
  for (int i = 1; i < n - 1; ++i) {
    const double rate = built.durations.rate[i];
    const double sample = -std::log(1.0 - drawRandom(source) * 0x1p-15) / rate;
    duration[i] = built.project.duration[i] > 0.0 ? sample : 0.0;
  }
  return duration;
}

const StreamKey testKey = streamKey(7, "test.rcp", 0.5, 0.5, 1);

// The mean of simulatePolicyLiteral and of simulatePolicy for every worker
// count, with the source after them; all must agree to the bit. The same
// for the stream's durations, through one plan on pools of every size.
void expectSameMeanEverywhere(const BuiltPolicy& built, int runs) {
  RandomSource literalSource = built.source;
  const double literal = simulatePolicyLiteral(built.tables, literalSource, runs);
  for (const int workers : workerCounts) {
    RandomSource source = built.source;
    const SimulationResult result = simulatePolicy(built.tables, source, runs, workers);
    EXPECT_FALSE(result.stalled) << workers << " workers";
    EXPECT_EQ(bitsOf(result.meanMakespan), bitsOf(literal))
        << workers << " workers: " << result.meanMakespan << " vs " << literal;
    EXPECT_EQ(printedMean(result.meanMakespan), printedMean(literal)) << workers << " workers";
    EXPECT_EQ(source.state, literalSource.state) << workers << " workers";
  }
  const double literalStream = simulatePolicyLiteral(built.tables, testKey, runs);
  SimulationPlan plan;
  prepareSimulation(plan, built.tables, runs);
  SimulationWorkspace workspace;
  for (const int workers : workerCounts) {
    const WorkerPoolHandle pool = createWorkerPool(workers);
    const SimulationResult result =
        simulate(plan, workspace, streamDurations(testKey), runs, pool.get());
    EXPECT_FALSE(result.stalled) << workers << " workers, stream";
    EXPECT_EQ(bitsOf(result.meanMakespan), bitsOf(literalStream))
        << workers << " workers, stream: " << result.meanMakespan << " vs " << literalStream;
  }
}

TEST(NegativeLogTable, EqualsTheLogarithmForEveryDraw) {
  const double* table = negativeLogTable();
  int mismatches = 0, first = -1;
  for (int r = 0; r < 32768; ++r) {
    if (bitsOf(table[r]) == bitsOf(-std::log(1.0 - r * 0x1p-15))) continue;
    if (mismatches++ == 0) first = r;
  }
  EXPECT_EQ(mismatches, 0) << "first at draw " << first;
  EXPECT_EQ(table[0], 0.0);
  EXPECT_NEAR(table[32767], 15.0 * std::log(2.0), 1e-12);
}

TEST(SimulationReport, BlockBytes) {
  const struct {
    double mean;
    const char* text;
  } cases[] = {{68.531417, "68.5314"},
               {0.0, "0"},
               {14.0, "14"},
               {1234567.0, "1.23457e+06"},
               {std::numeric_limits<double>::infinity(), "inf"}};
  for (const auto& c : cases) {
    std::ostringstream out;
    printSimulationReport(out, 1000000, c.mean);
    EXPECT_EQ(out.str(),
              std::string("\n\nITERATIONS (SIM) : 1000000\nMAKESPAN (SIM)   : ") + c.text);
  }
}

// Hand-made projects whose single run has a makespan that follows from the
// durations drawn; the first draws can be forced.
struct RunCase {
  const char* name;
  std::vector<double> availability;
  std::vector<ActivityRow> rows;
  std::vector<int> priorityList;
  std::vector<SsPair> ssPairs;
  std::vector<int> forcedDraws;  // for activities 1, 2, ...
  std::function<double(const std::vector<double>&)> makespan;
};

std::vector<RunCase> runCases() {
  // 1 and 2 take no time; whichever of them completes first lets its
  // successor take the one unit. The run ends when 3 does, 4 maybe running.
  const std::vector<ActivityRow> zeroDurations = {{0, {0}, {1, 2}}, {3, {0}, {3}}, {3, {0}, {4}},
                                                  {2, {1}, {5}},    {7, {1}, {}},  {0, {0}, {}}};
  // The same with activity 5 of duration 0 (rate 0), started at time 0 and
  // finished at once.
  const std::vector<ActivityRow> withRateZero = {{0, {0}, {1, 2, 5}}, {3, {0}, {3}}, {3, {0}, {4}},
                                                 {2, {1}, {6}},       {7, {1}, {}},  {0, {0}, {}},
                                                 {0, {0}, {}}};
  // The same with 60 more activities in progress from time 0 on, beyond 64
  // activities in all.
  std::vector<ActivityRow> crowded = {
      {0, {0}, {1, 2}}, {3, {0}, {3}}, {3, {0}, {4}}, {2, {1}, {65}}, {7, {1}, {}}};
  for (int i = 5; i < 65; ++i) {
    crowded[0].successors.push_back(i);
    crowded.push_back({1, {0}, {}});
  }
  crowded.push_back({0, {0}, {}});
  std::vector<int> crowdedOrder(66), crowdedOtherOrder(66);
  for (int i = 0; i < 66; ++i) crowdedOrder[i] = crowdedOtherOrder[i] = i;
  std::swap(crowdedOtherOrder[1], crowdedOtherOrder[2]);
  // The same with 1 and 2 started after the 60, so that their finish times
  // go below many later ones.
  std::vector<int> crowdedLate = {0}, crowdedOtherLate = {0};
  for (int i = 5; i < 65; ++i) crowdedLate.push_back(i);
  crowdedOtherLate = crowdedLate;
  crowdedLate.insert(crowdedLate.end(), {1, 2, 3, 4, 65});
  crowdedOtherLate.insert(crowdedOtherLate.end(), {2, 1, 3, 4, 65});
  // 1 and 2 both precede the end activity 3; 0 starts both.
  const std::vector<ActivityRow> twoBranches = {
      {0, {1}, {1, 2}}, {3, {1}, {3}}, {5, {1}, {3}}, {0, {0}, {}}};
  return {
      {"zero durations complete in start order",
       {1},
       zeroDurations,
       {0, 1, 2, 3, 4, 5},
       {},
       {0, 0},
       [](const auto& d) { return d[3]; }},
      {"zero durations, the other start order",
       {1},
       zeroDurations,
       {0, 2, 1, 3, 4, 5},
       {},
       {0, 0},
       [](const auto& d) { return d[4] + d[3]; }},
      {"zero durations complete in start order, 66 activities",
       {1},
       crowded,
       crowdedOrder,
       {},
       {0, 0},
       [](const auto& d) { return d[3]; }},
      {"zero durations, the other start order, 66 activities",
       {1},
       crowded,
       crowdedOtherOrder,
       {},
       {0, 0},
       [](const auto& d) { return d[4] + d[3]; }},
      {"zero durations started after 60 others complete in start order",
       {1},
       crowded,
       crowdedLate,
       {},
       {0, 0},
       [](const auto& d) { return d[3]; }},
      {"zero durations started after 60 others, the other start order",
       {1},
       crowded,
       crowdedOtherLate,
       {},
       {0, 0},
       [](const auto& d) { return d[4] + d[3]; }},
      {"zero durations complete in start order, a rate of 0 aside",
       {1},
       withRateZero,
       {0, 1, 2, 3, 4, 5, 6},
       {},
       {0, 0},
       [](const auto& d) { return d[3]; }},
      {"zero durations, the other start order, a rate of 0 aside",
       {1},
       withRateZero,
       {0, 2, 1, 3, 4, 5, 6},
       {},
       {0, 0},
       [](const auto& d) { return d[4] + d[3]; }},
      {"largest draw",
       {},
       {{0, {}, {1}}, {5, {}, {2}}, {0, {}, {}}},
       {0, 1, 2},
       {},
       {32767},
       [](const auto& d) { return d[1]; }},
      {"end selected while another activity runs",
       {},
       {{0, {}, {1, 2}}, {2, {}, {3}}, {40, {}, {}}, {0, {}, {}}},
       {0, 1, 2, 3},
       {},
       {},
       [](const auto& d) { return d[1]; }},
      {"every successor of activity 0 starts at time 0",
       {},
       {{0, {}, {1, 2}}, {3, {}, {2, 3}}, {4, {}, {3}}, {0, {}, {}}},
       {0, 1, 2, 3},
       {},
       {},
       [](const auto& d) { return std::max(d[1], d[2]); }},
      {"held back by resources, started after a completion that freed them",
       {1},
       twoBranches,
       {0, 1, 2, 3},
       {},
       {},
       [](const auto& d) { return d[1] + d[2]; }},
      {"held back by an SS pair, started after the next completion",
       {2},
       twoBranches,
       {0, 2, 1, 3},
       {{1, 2}},
       {},
       [](const auto& d) { return d[1] + d[2]; }},
      {"SS predecessor earlier in the list releases in the same pass",
       {2},
       twoBranches,
       {0, 1, 2, 3},
       {{1, 2}},
       {},
       [](const auto& d) { return std::max(d[1], d[2]); }},
      {"a link back to activity 0 does not make it eligible again",
       {0.5},
       {{0, {0}, {1, 2}}, {3, {0}, {0, 3}}, {4, {0}, {3}}, {0, {0}, {}}},
       {0, 1, 2, 3},
       {{0, 3}},
       {},
       [](const auto& d) { return std::max(d[1], d[2]); }},
      {"an inner activity of duration 0 finishes as it starts, with the draw 0",
       {},
       {{0, {}, {1}}, {0, {}, {2}}, {0, {}, {}}},
       {0, 1, 2},
       {},
       {0},
       [](const auto&) { return 0.0; }},
      {"one of a negative duration finishes as it starts",
       {},
       {{0, {}, {1}}, {-1, {}, {2}}, {0, {}, {}}},
       {0, 1, 2},
       {},
       {7},
       [](const auto&) { return 0.0; }},
      {"one of duration 0 gives back its unit at once for the next to start",
       {1},
       {{0, {0}, {1, 2}}, {0, {1}, {3}}, {3, {1}, {3}}, {0, {0}, {}}},
       {0, 1, 2, 3},
       {},
       {9, 5},
       [](const auto& d) { return d[2]; }},
  };
}

TEST(SimulationRun, MakespanOfHandMadeRuns) {
  for (const RunCase& c : runCases()) {
    const RandomSource source =
        c.forcedDraws.empty() ? RandomSource{} : sourceBefore(c.forcedDraws);
    const auto built =
        buildPolicy(projectOf(c.availability, c.rows), c.priorityList, c.ssPairs, source);
    const double expected = c.makespan(durationsOfRun(*built, source));
    for (const int workers : workerCounts) {
      RandomSource own = source;
      const SimulationResult result = simulatePolicy(built->tables, own, 1, workers);
      EXPECT_FALSE(result.stalled) << c.name;
      EXPECT_EQ(bitsOf(result.meanMakespan), bitsOf(expected))
          << c.name << ": " << result.meanMakespan << " vs " << expected;
    }
    RandomSource own = source;
    EXPECT_EQ(bitsOf(simulatePolicyLiteral(built->tables, own, 1)), bitsOf(expected)) << c.name;
    expectSameMeanEverywhere(*built, 3000);
  }
}

// m activities in parallel between 0 and the end, two at a time: the end
// has m direct predecessors; listed twice by one of them, with repeats.
std::unique_ptr<BuiltPolicy> fanIn(int m, bool repeats = false) {
  std::vector<ActivityRow> rows(m + 2, ActivityRow{0.0, {0}, {}});
  for (int i = 1; i <= m; ++i) {
    rows[0].successors.push_back(i);
    rows[i] = {1.0 + i % 3, {1}, {m + 1}};
  }
  if (repeats) rows[1].successors.push_back(m + 1);
  std::vector<int> list(m + 2);
  for (int i = 0; i < m + 2; ++i) list[i] = i;
  return buildPolicy(projectOf({2}, rows), list, {});
}

// A chain 1, ..., m and beside it x = m + 1, the SS successor of every
// member of the chain and last in the list: x has m SS predecessors, m - 1
// of them waiting after time 0, and starts once m has.
std::unique_ptr<BuiltPolicy> ssFanIn(int m) {
  const int x = m + 1, end = m + 2;
  std::vector<ActivityRow> rows(m + 3);
  rows[0].successors = {1, x};
  for (int i = 1; i <= m; ++i) rows[i] = {2.0, {}, {i < m ? i + 1 : end}};
  rows[x] = {3.0, {}, {end}};
  std::vector<int> list(m + 3);
  std::vector<SsPair> pairs;
  for (int i = 0; i < m + 3; ++i) list[i] = i;
  for (int i = 1; i <= m; ++i) pairs.push_back(SsPair{i, x});
  return buildPolicy(projectOf({}, rows), list, pairs);
}

// Up to 128 activities the counts of direct predecessors may be kept as two
// bit planes (counts up to 3) or four (up to 15); a count of 16 or more
// takes the kernel that counts one by one. SS predecessors, kept as a set,
// leave the planes as they are, in one word or across two.
TEST(SimulationRun, CountsAtTheLimitOfTheBitPlanes) {
  const struct {
    const char* name;
    std::unique_ptr<BuiltPolicy> built;
    int planes;
  } cases[] = {
      {"3 direct predecessors", fanIn(3), 2},
      {"3 direct predecessors, one listing the end twice", fanIn(3, true), 2},
      {"4 direct predecessors", fanIn(4), 4},
      {"15 direct predecessors", fanIn(15), 4},
      {"16 direct predecessors", fanIn(16), 0},
      {"3 SS predecessors waiting", ssFanIn(4), 2},
      {"16 SS predecessors waiting", ssFanIn(17), 2},
      {"69 SS predecessors waiting, over two words", ssFanIn(70), 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(buildRunTables(c.built->tables).kernel.planes, c.planes);
    expectSameMeanEverywhere(*c.built, 2000);
  }
}

TEST(SimulationRun, DrawsOfZeroAndOfTheLargestValue) {
  const std::vector<ActivityRow> chain = {{0, {}, {1}}, {5, {}, {2}}, {0, {}, {}}};
  const auto built = buildPolicy(projectOf({}, chain), {0, 1, 2}, {});
  EXPECT_EQ(durationsOfRun(*built, sourceBefore({0}))[1], 0.0);
  EXPECT_NEAR(durationsOfRun(*built, sourceBefore({32767}))[1], 15.0 * std::log(2.0) * 5.0, 1e-12);
}

TEST(SimulationRun, TwoActivitiesGiveMeanZeroWithoutDraws) {
  const auto built =
      buildPolicy(projectOf({4}, {{0, {1}, {1}}, {0, {2}, {}}}), {1, 0}, {}, RandomSource{777});
  for (const int workers : workerCounts) {
    RandomSource source = built->source;
    const SimulationResult result = simulatePolicy(built->tables, source, 1000, workers);
    EXPECT_FALSE(result.stalled);
    EXPECT_EQ(bitsOf(result.meanMakespan), bitsOf(0.0));
    EXPECT_EQ(printedMean(result.meanMakespan),
              "\n\nITERATIONS (SIM) : 1000000\nMAKESPAN (SIM)   : 0");
    EXPECT_EQ(source.state, 777u);
  }
}

// Projects the policy cannot finish, with the run that first stalls and an
// activity that can never start there.
TEST(SimulationStall, FirstStalledRunAndBlockedActivity) {
  // 2 also follows 1, yet starts at time 0 as a successor of 0; should 2
  // finish first, the end activity never becomes eligible. It rarely does.
  const std::vector<ActivityRow> earlyStart = {
      {0, {}, {1, 2}}, {1, {}, {2}}, {999, {}, {3}}, {0, {}, {}}};
  auto early = buildPolicy(projectOf({}, earlyStart), {0, 1, 2, 3}, {});
  const int runs = 6000;
  long long firstStall = -1;
  for (long long r = 0; r < runs && firstStall < 0; ++r) {
    RandomSource source = early->source;
    skipDraws(source, 2 * r);
    const std::vector<double> d = durationsOfRun(*early, source);
    if (d[2] < d[1]) firstStall = r;
  }
  ASSERT_GT(firstStall, runs / 7) << "the fixture should stall beyond the first worker's runs";
  ASSERT_LT(firstStall, runs);

  struct Case {
    const char* name;
    std::unique_ptr<BuiltPolicy> built;
    long long run;
    int activity;
  };
  Case cases[] = {
      {"requirement above availability",
       buildPolicy(projectOf({1}, {{0, {0}, {1}}, {2, {2}, {2}}, {0, {0}, {}}}), {0, 1, 2}, {}), 0,
       1},
      {"a cycle",
       buildPolicy(projectOf({}, {{0, {}, {1}}, {2, {}, {2}}, {2, {}, {1, 3}}, {0, {}, {}}}),
                   {0, 1, 2, 3}, {}),
       0, 2},
      {"an early start of a successor of 0", std::move(early), firstStall, 3},
  };
  for (const Case& c : cases) {
    for (const int workers : workerCounts) {
      RandomSource source = c.built->source;
      const SimulationResult result = simulatePolicy(c.built->tables, source, runs, workers);
      EXPECT_TRUE(result.stalled) << c.name << ", " << workers << " workers";
      EXPECT_EQ(result.stalledRun, c.run) << c.name << ", " << workers << " workers";
      EXPECT_EQ(result.completedRuns, c.run) << c.name << ", " << workers << " workers";
      EXPECT_EQ(result.blockedActivity, c.activity) << c.name << ", " << workers << " workers";
    }
    RandomSource source = c.built->source;
    EXPECT_TRUE(std::isnan(simulatePolicyLiteral(c.built->tables, source, runs))) << c.name;
  }
}

// A random project of n activities: activities 1 to n-2 follow 0 or an
// earlier activity, and the end activity follows those without successors.
// Amounts are whole numbers, or tenths (whose sums are inexact), or there
// are links back to earlier activities as well (cycles, some through 0), or
// some durations are 0 (they finish as they start), or
// only activities 1 to 3 follow 0 and an activity without successors is
// followed by the next one instead of the end (joined: few predecessors
// each and no early start, as in the benchmark files), in whole numbers or
// in tenths.
enum class Shape { whole, tenths, cycles, zeroDurations, joined, joinedTenths };

Project randomProject(RandomSource& source, int n, int resources, Shape shape) {
  const bool joined = shape == Shape::joined || shape == Shape::joinedTenths;
  const double unit = shape == Shape::tenths || shape == Shape::joinedTenths ? 0.1 : 1.0;
  std::vector<ActivityRow> rows(n);
  for (int i = 0; i < n; ++i) {
    rows[i].duration = i == 0 || i == n - 1 ? 0 : 1 + drawRandom(source) % 9;
    if (shape == Shape::zeroDurations && drawRandom(source) % 6 == 0) rows[i].duration = 0;
    for (int k = 0; k < resources; ++k)
      rows[i].requirement.push_back(unit * (drawRandom(source) % 4));
  }
  for (int i = 1; i < n - 1; ++i) {
    const int low = joined && i > 3 ? 1 : 0;  // joined: only 1 to 3 follow 0
    rows[low + drawRandom(source) % (i - low)].successors.push_back(i);
    if (drawRandom(source) % 3 == 0 && (low > 0 || !joined))
      rows[low + drawRandom(source) % (i - low)].successors.push_back(i);
    if (shape == Shape::cycles && drawRandom(source) % 8 == 0)
      rows[i].successors.push_back(drawRandom(source) % i);
  }
  for (int i = 0; i < n - 1; ++i)
    if (rows[i].successors.empty())
      rows[i].successors.push_back(joined ? std::min(std::max(i + 1, 4), n - 1) : n - 1);
  for (ActivityRow& row : rows) {  // no repeats, as the reader keeps them
    std::vector<int> kept;
    for (const int s : row.successors)
      if (std::find(kept.begin(), kept.end(), s) == kept.end()) kept.push_back(s);
    row.successors = kept;
  }
  std::vector<double> availability;
  for (int k = 0; k < resources; ++k) availability.push_back(unit * (3 + drawRandom(source) % 4));
  return projectOf(availability, rows);
}

// The mean of a call as the plain loop gives it, where that is not-a-number
// for a stall.
void expectMeanOfTheLiteralLoop(const SimulationResult& result, double literal,
                                const std::string& where) {
  if (result.stalled) {
    EXPECT_TRUE(std::isnan(literal)) << where;
  } else {
    EXPECT_EQ(bitsOf(result.meanMakespan), bitsOf(literal)) << where;
  }
}

TEST(SimulationParallel, SameMeanAsTheSequentialLoopOnRandomProjects) {
  RandomSource shapes{2024};
  for (const Shape shape : {Shape::whole, Shape::tenths, Shape::cycles, Shape::zeroDurations,
                            Shape::joined, Shape::joinedTenths}) {
    for (const int n : {3, 12, 17, 40, 70, 122, 150}) {
      for (const int resources : {0, 1, 3, 4, 7}) {
        const auto built =
            testing::drawPolicy(randomProject(shapes, n, resources, shape), 0.5, 0.6);
        RandomSource literalSource = built->source;
        const double literal = simulatePolicyLiteral(built->tables, literalSource, 400);
        for (const int workers : workerCounts) {
          RandomSource source = built->source;
          const SimulationResult result = simulatePolicy(built->tables, source, 400, workers);
          const std::string where = "n " + std::to_string(n) + ", K " + std::to_string(resources) +
                                    ", shape " + std::to_string(static_cast<int>(shape)) + ", " +
                                    std::to_string(workers) + " workers";
          expectMeanOfTheLiteralLoop(result, literal, where);
        }
      }
    }
  }
}

// The makespan of each run, through simulateRuns on one worker.
std::vector<double> makespansOfRuns(const RunTables& tables, const DurationSource& source,
                                    int runs) {
  RunBuffers buffers;
  fitRunBuffers(buffers, tables);
  std::vector<double> makespans(runs);
  const std::atomic<long long> noStall{runs};
  const Stall stall = simulateRuns(tables, buffers, source, 0, runs, makespans.data(), noStall);
  EXPECT_LT(stall.run, 0);
  return makespans;
}

// m activities between 0 and the end, all at once.
Project allAtOnce(int m) {
  std::vector<ActivityRow> rows(m + 2, ActivityRow{0.0, {}, {m + 1}});
  rows[0].successors.clear();
  for (int i = 1; i <= m; ++i) rows[0].successors.push_back(i), rows[i].duration = 1 + i % 4;
  rows[m + 1].successors.clear();
  return projectOf({}, rows);
}

// The finish times in progress, in registers or in memory, give every run
// the same makespan: with ties, with more than eight in progress at once
// and with a finish time of +inf (both of which run again in memory).
TEST(SimulationRun, FinishTimesInRegistersOrInMemoryGiveTheSameRuns) {
  struct Case {
    std::string name;
    std::unique_ptr<BuiltPolicy> built;
  };
  std::vector<Case> cases;
  for (RunCase& c : runCases()) {
    const RandomSource source =
        c.forcedDraws.empty() ? RandomSource{} : sourceBefore(c.forcedDraws);
    cases.push_back({c.name, buildPolicy(projectOf(c.availability, c.rows), c.priorityList,
                                         c.ssPairs, source)});
  }
  cases.push_back({"eight at once", testing::drawPolicy(allAtOnce(8), 0.5, 0.5)});
  cases.push_back({"twelve at once", testing::drawPolicy(allAtOnce(12), 0.5, 0.5)});
  Project huge = allAtOnce(6);
  huge.duration[5] = 1e308;
  cases.push_back({"a finish time of +inf", testing::drawPolicy(std::move(huge), 0.5, 0.5)});
  RandomSource shapes{77};
  for (const int resources : {1, 2, 4})
    cases.push_back(
        {"joined, K " + std::to_string(resources),
         testing::drawPolicy(randomProject(shapes, 40, resources, Shape::joined), 0.5, 0.6)});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunTables tables = buildRunTables(c.built->tables);
    KernelChoice registers = tables.kernel;
    registers.order = FinishOrder::registers;
    if (!isKernelVariant(registers)) continue;
    tables.kernel.order = FinishOrder::byFinishTime;
    const DurationSource source = dialogueDurations(c.built->source);
    const std::vector<double> inMemory = makespansOfRuns(tables, source, 300);
    tables.kernel = registers;
    const std::vector<double> inRegisters = makespansOfRuns(tables, source, 300);
    for (int r = 0; r < 300; ++r)
      ASSERT_EQ(bitsOf(inRegisters[r]), bitsOf(inMemory[r])) << "run " << r;
  }
}

TEST(SimulationRun, ManyFinishTimesInProgressGoInRegisters) {
  std::vector<ActivityRow> chain = {{0, {}, {1}}};
  for (int i = 1; i <= 10; ++i) chain.push_back({2.0, {}, {i + 1}});
  chain.push_back({0, {}, {}});
  const struct {
    const char* name;
    Project project;
    bool inRegisters;
  } cases[] = {{"six at once", allAtOnce(6), true}, {"a chain", projectOf({}, chain), false}};
  for (const auto& c : cases) {
    const auto built = testing::drawPolicy(c.project, 0.5, 0.0);
    RunTables tables = buildRunTables(built->tables);
    chooseActiveKernel(tables, 1000000);
    EXPECT_EQ(tables.kernel.order == FinishOrder::registers, c.inRegisters) << c.name;
  }
}

std::unique_ptr<BuiltPolicy> datasetPolicy(const std::string& relativePath) {
  Project project = testing::readProjectFile(testing::datasetsDir() + "/" + relativePath);
  if (project.activityCount < 2) return nullptr;
  return testing::drawPolicy(std::move(project), 0.5, 0.5);
}

// The pilot on the benchmark's J30 projects: in J30 1 a new finish time
// moves enough entries for the registers, in J30 250 too few.
TEST(SimulationRun, PilotChoosesTheRegistersOnBenchmarkProjects) {
  SRCPSP_SKIP_WITHOUT_DATASETS();
  const struct {
    const char* path;
    bool inRegisters;
  } cases[] = {{"PROJECTS_J30/J30_1.RCP", true}, {"PROJECTS_J30/J30_250.RCP", false}};
  for (const auto& c : cases) {
    const auto built = datasetPolicy(c.path);
    ASSERT_TRUE(built) << c.path;
    SimulationPlan plan;
    prepareSimulation(plan, built->tables, 1000000);
    EXPECT_EQ(plan.tables.kernel.order == FinishOrder::registers, c.inRegisters) << c.path;
  }
}

#ifdef NDEBUG
constexpr int runScale = 1;
#else
constexpr int runScale = 5;  // checked builds are slower
#endif

TEST(SimulationParallel, SameMeanAsTheSequentialLoopOnBenchmarkProjects) {
  SRCPSP_SKIP_WITHOUT_DATASETS();
  const struct {
    const char* path;
    int runs;
  } cases[] = {{"PROJECTS_J30/J30_1.RCP", 20000},
               {"PROJECTS_J30/J30_250.RCP", 20000},
               {"PROJECTS_J120/J120_1.RCP", 5000},
               {"PROJECTS_J120/J120_300.RCP", 5000},
               {"rangen/RG300/RG300_1.rcp", 500}};
  for (const auto& c : cases) {
    const auto built = datasetPolicy(c.path);
    ASSERT_TRUE(built) << c.path;
    expectSameMeanEverywhere(*built, c.runs / runScale);
  }
}

// The program itself, on all hardware threads, prints the mean of the
// sequential loop over all its runs.
TEST(SimulationParallel, ProgramPrintsTheMeanOfTheSequentialLoop) {
  SRCPSP_SKIP_WITHOUT_DATASETS();
#ifndef NDEBUG
  GTEST_SKIP() << "a million runs of the plain loop are for optimised builds";
#endif
  const auto built = datasetPolicy("PROJECTS_J30/J30_1.RCP");
  ASSERT_TRUE(built);
  RandomSource literalSource = built->source, source = built->source;
  const double literal = simulatePolicyLiteral(built->tables, literalSource, dialogueRuns);
  const SimulationResult result =
      simulatePolicy(built->tables, source, dialogueRuns, hardwareWorkers());
  EXPECT_EQ(bitsOf(result.meanMakespan), bitsOf(literal));
  std::string output;
  EXPECT_EQ(
      testing::runProgram(SRCPSP_BINARY, testing::datasetsDir(), "0\n1\n0.5\n0.5\nq\n", output), 0);
  const std::string ending = printedMean(literal) + "\nPress any key to quit...";
  ASSERT_GE(output.size(), ending.size());
  EXPECT_EQ(output.substr(output.size() - ending.size()), ending);
}

TEST(SimulationParallel, ProgramStopsWhenThePolicyCannotFinish) {
  const testing::TempFolder temp;
  const std::string& folder = temp.path();
  std::filesystem::create_directories(folder + "/PROJECTS_J30");
  std::filesystem::copy_file(testing::fixturePath("requirement_above_availability.rcp"),
                             folder + "/PROJECTS_J30/J30_3.RCP");
  std::string output;
  EXPECT_EQ(testing::runProgram(SRCPSP_BINARY, folder, "0\n3\n0.5\n0.5\n", output), 1);
  const std::string ending =
      "\nThe policy cannot finish the project: in simulated run 1 nothing is in progress and "
      "activity 1 can never start.\nPress any key to quit...";
  ASSERT_GE(output.size(), ending.size()) << output;
  EXPECT_EQ(output.substr(output.size() - ending.size()), ending);
}

// Without resource conflicts or SS pairs the finished set fixes the whole
// state, so the exact evaluation is exact and the simulated mean may differ
// from it by sampling error only. The makespan, a longest path, moves by at
// most as much as one duration does, so its variance is at most the sum of
// the durations' variances (Efron-Stein): that bounds the standard error.
TEST(SimulationAgainstExactEvaluation, AgreeWithinFourStandardErrors) {
  std::vector<Project> projects;
  projects.push_back(projectOf({}, {{0, {}, {1, 2}}, {2, {}, {3}}, {5, {}, {3}}, {0, {}, {}}}));
  Project example =
      testing::readProjectFile(testing::sourceDir() + "/examples/PROJECTS_J30/J30_1.RCP");
  ASSERT_GT(example.activityCount, 2);
  for (double& amount : example.availability) amount = 1000;
  projects.push_back(example);
  RandomSource shapes{99};
  projects.push_back(randomProject(shapes, 14, 0, Shape::whole));
  const int runs = 40000;
  for (const Project& project : projects) {
    const bool parallelPair = &project == &projects[0];
    const auto built =
        buildPolicy(project, drawPriorityList(project.activityCount, 0.5, shapes).priorityList, {});
    StateStore store;
    ASSERT_EQ(createStateStore(store, project.activityCount, project.resourceCount,
                               built->sets.blockCount, 20000, 1ull << 30),
              StoreCreation::created);
    const Generation generation = generateStates(store, built->tables, nullptr);
    ASSERT_FALSE(generation.overflow);
    const EvaluationResult exact = generation.reported;
    EXPECT_NEAR(exact.probability, 1.0, 1e-9);
    if (parallelPair) {
      EXPECT_NEAR(exact.time, 2.0 + 5.0 - 1.0 / (1.0 / 2 + 1.0 / 5), 1e-9);
    }
    double variance = 0.0;
    for (const double duration : project.duration) variance += duration * duration;
    RandomSource source;
    const SimulationResult simulated = simulatePolicy(built->tables, source, runs, 3);
    EXPECT_NEAR(simulated.meanMakespan, exact.time, 4 * std::sqrt(variance / runs))
        << project.activityCount << " activities";
    SimulationPlan plan;
    prepareSimulation(plan, built->tables, runs);
    SimulationWorkspace workspace;
    const SimulationResult streamed =
        simulate(plan, workspace, streamDurations(testKey), runs, nullptr);
    EXPECT_NEAR(streamed.meanMakespan, exact.time, 4 * streamed.standardError)
        << project.activityCount << " activities, stream";
    EXPECT_LT(streamed.standardError, std::sqrt(variance / runs));
  }
}

// Every kernel chooseKernel picks is one the simulation has, and one that
// can run the input: its eligible words hold the activities, bit planes
// hold the counts and go only without the whole test, the packed word only
// where the amounts fit it, an order by finish time only where no finish
// time is not-a-number.
TEST(SimulationKernel, EveryInputGetsAKernelThatFitsIt) {
  for (const bool packable : {false, true})
    for (const int n : {2, 33, 64, 65, 122, 128, 129, 302})
      for (const bool wholeTest : {false, true})
        for (const int largest : {0, 3, 4, 15, 16, 40})
          for (const bool ordered : {false, true}) {
            const KernelChoice k =
                chooseKernel(KernelFacts{packable, n, wholeTest, largest, ordered});
            SCOPED_TRACE("packable " + std::to_string(packable) + ", n " + std::to_string(n) +
                         ", whole test " + std::to_string(wholeTest) + ", largest count " +
                         std::to_string(largest) + ", ordered " + std::to_string(ordered));
            EXPECT_TRUE(isKernelVariant(k));
            const int words = k.eligible == EligibleForm::oneWord    ? 1
                              : k.eligible == EligibleForm::twoWords ? 2
                                                                     : (n + 63) / 64;
            EXPECT_LE(n, 64 * words);
            if (k.planes > 0) {
              EXPECT_FALSE(wholeTest);
              EXPECT_LT(largest, 1 << k.planes);
            }
            EXPECT_TRUE(k.amounts == AmountKind::rounded || packable);
            EXPECT_TRUE(k.order == FinishOrder::startOrder || ordered);
          }
}

// Policies of every kind of kernel: few and many activities, in whole
// numbers, in tenths, with cycles and with durations of 0.
std::vector<std::unique_ptr<BuiltPolicy>> policiesOfEveryKernel() {
  RandomSource shapes{4242};
  const struct {
    int n, resources;
    Shape shape;
  } cases[] = {{40, 2, Shape::joined},       {150, 3, Shape::whole}, {17, 1, Shape::cycles},
               {122, 4, Shape::joined},      {12, 3, Shape::tenths}, {150, 2, Shape::zeroDurations},
               {70, 2, Shape::joinedTenths}, {3, 0, Shape::whole},   {40, 7, Shape::zeroDurations}};
  std::vector<std::unique_ptr<BuiltPolicy>> policies;
  for (const auto& c : cases)
    policies.push_back(
        testing::drawPolicy(randomProject(shapes, c.n, c.resources, c.shape), 0.5, 0.6));
  return policies;
}

// The policy of a joined random project, prepared, with a workspace and a
// pool of three.
struct PreparedPolicy {
  std::unique_ptr<BuiltPolicy> built;
  SimulationPlan plan;
  SimulationWorkspace workspace;
  WorkerPoolHandle pool = createWorkerPool(3);
};

PreparedPolicy preparedJoined(std::uint32_t seed, int n) {
  PreparedPolicy p;
  RandomSource shapes{seed};
  p.built = testing::drawPolicy(randomProject(shapes, n, 2, Shape::joined), 0.5, 0.6);
  prepareSimulation(p.plan, p.built->tables, 5000);
  return p;
}

// One plan serves any number of calls, of any runs, each continuing the
// source where the last left it.
TEST(SimulationPlan, ServesManyCalls) {
  PreparedPolicy p = preparedJoined(31, 40);
  RandomSource source = p.built->source;
  for (const int runs : {1000, 37, 5000, 1}) {
    const SimulationResult result =
        simulate(p.plan, p.workspace, dialogueDurations(source), runs, p.pool.get());
    const double literal = simulatePolicyLiteral(p.built->tables, source, runs);
    EXPECT_EQ(result.completedRuns, runs);
    EXPECT_EQ(bitsOf(result.meanMakespan), bitsOf(literal)) << runs << " runs";
  }
}

// A workspace serves plans of every size and kernel in turn, growing where
// one needs more and keeping what a smaller one leaves unused.
TEST(SimulationWorkspace, ServesPlansOfEverySizeInTurn) {
  const auto policies = policiesOfEveryKernel();
  std::vector<SimulationPlan> plans(policies.size());
  for (std::size_t p = 0; p < policies.size(); ++p)
    prepareSimulation(plans[p], policies[p]->tables, 800);
  SimulationWorkspace workspace;
  const WorkerPoolHandle pool = createWorkerPool(3);
  for (const int runs : {800, 300}) {
    for (std::size_t p = 0; p < policies.size(); ++p) {
      RandomSource source = policies[p]->source;
      const double literal = simulatePolicyLiteral(policies[p]->tables, source, runs);
      const SimulationResult result =
          simulate(plans[p], workspace, dialogueDurations(policies[p]->source), runs, pool.get());
      expectMeanOfTheLiteralLoop(result, literal,
                                 "policy " + std::to_string(p) + ", " + std::to_string(runs));
    }
  }
}

// Rows simulated inside a parallelFor over the same pool, a workspace per
// outer worker, give the means of the rows alone.
TEST(SimulationParallel, NestedInsideALoopOverRows) {
  const auto policies = policiesOfEveryKernel();
  const int rows = static_cast<int>(policies.size()), runs = 2000;
  std::vector<SimulationPlan> plans(rows);
  std::vector<double> expected(rows);
  std::vector<SimulationResult> results(rows);
  for (int row = 0; row < rows; ++row) {
    prepareSimulation(plans[row], policies[row]->tables, runs);
    RandomSource source = policies[row]->source;
    expected[row] = row % 2 ? simulatePolicyLiteral(policies[row]->tables, testKey, runs)
                            : simulatePolicyLiteral(policies[row]->tables, source, runs);
  }
  const WorkerPoolHandle pool = createWorkerPool(4);
  std::vector<SimulationWorkspace> workspaces(workerCount(pool.get()));
  parallelFor(pool.get(), rows, [&](long long row, int worker) {
    const DurationSource source =
        row % 2 ? streamDurations(testKey) : dialogueDurations(policies[row]->source);
    results[row] = simulate(plans[row], workspaces[worker], source, runs, pool.get());
  });
  for (int row = 0; row < rows; ++row)
    expectMeanOfTheLiteralLoop(results[row], expected[row], "row " + std::to_string(row));
}

// The standard error and the quantiles as a plain reading of them computes
// them from the makespans of the runs: two passes for the standard
// deviation, a sorted copy for the ranks.
TEST(SimulationSummary, StandardErrorAndQuantilesOfThePlainComputation) {
  PreparedPolicy p = preparedJoined(5, 30);
  SimulationWorkspace& workspace = p.workspace;
  for (const DurationSource& source :
       {dialogueDurations(p.built->source), streamDurations(testKey)})
    for (const long long runs : {1, 2, 3, 10, 99, 100, 101, 1000, 4321}) {
      SCOPED_TRACE(std::to_string(runs) + " runs");
      const SimulationResult result = simulate(p.plan, workspace, source, runs, p.pool.get());
      std::vector<double> makespans(workspace.makespans.get(), workspace.makespans.get() + runs);
      double sum = 0.0, squares = 0.0;
      for (const double m : makespans) sum += m;
      const double mean = sum / static_cast<double>(runs);
      for (const double m : makespans) squares += (m - mean) * (m - mean);
      EXPECT_EQ(bitsOf(result.meanMakespan), bitsOf(mean));
      if (runs < 2) {
        EXPECT_TRUE(std::isnan(result.standardError));
      } else {
        const double plain = std::sqrt(squares / static_cast<double>(runs - 1)) /
                             std::sqrt(static_cast<double>(runs));
        EXPECT_NEAR(result.standardError, plain, 1e-12 * plain);
      }
      std::sort(makespans.begin(), makespans.end());
      const auto rank = [&](long long hundredths) {
        return makespans[(runs * hundredths + 99) / 100 - 1];
      };
      const MakespanQuantiles q = makespanQuantiles(workspace);
      EXPECT_EQ(q.p50, rank(50));
      EXPECT_EQ(q.p90, rank(90));
      EXPECT_EQ(q.p95, rank(95));
      EXPECT_EQ(q.p99, rank(99));
      EXPECT_EQ(q.largest, makespans.back());
    }
}

// Not-a-number makespans sort last; without
// runs every quantile is not-a-number.
TEST(SimulationSummary, QuantilesWithNotANumberAndWithoutRuns) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<double> values = {3.0, nan, 1.0, 2.0, nan};
  SimulationWorkspace workspace;
  workspace.makespans = std::make_unique<double[]>(values.size());
  std::copy(values.begin(), values.end(), workspace.makespans.get());
  workspace.capacity = workspace.completedRuns = static_cast<long long>(values.size());
  const MakespanQuantiles q = makespanQuantiles(workspace);
  EXPECT_EQ(q.p50, 3.0);  // index 2 of 1, 2, 3, nan, nan
  EXPECT_TRUE(std::isnan(q.p90) && std::isnan(q.p99) && std::isnan(q.largest));
  workspace.completedRuns = 0;
  const MakespanQuantiles none = makespanQuantiles(workspace);
  EXPECT_TRUE(std::isnan(none.p50) && std::isnan(none.largest));
}

}  // namespace
}  // namespace srcpsp
