#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "parallel/worker_pool.h"
#include "policy/drawn_policy.h"
#include "project/duration_laws.h"
#include "simulation/law_samplers.h"
#include "simulation/run_words.h"
#include "simulation/simulation.h"
#include "tests/policy_fixture.h"

// ctest label threads: DurationLaws

namespace srcpsp {
namespace {

using testing::ActivityRow;
using testing::buildPolicy;
using testing::projectOf;

TEST(DurationLaws, NamesAndParameters) {
  const struct {
    const char* text;
    LawName name;
    double parameter;
  } valid[] = {{"u1", LawName::u1, 0},
               {"u2", LawName::u2, 0},
               {"exp", LawName::exp, 0},
               {"b1", LawName::b1, 0},
               {"b2", LawName::b2, 0},
               {"erlang:3", LawName::erlang, 3},
               {"gamma:0.5", LawName::gamma, 0.5},
               {"lognormal:2", LawName::lognormal, 2},
               {"uniform:0.25", LawName::uniform, 0.25}};
  for (const auto& c : valid) {
    std::string message;
    const auto chosen = parseDurationLaw(c.text, message);
    ASSERT_TRUE(chosen) << c.text << ": " << message;
    EXPECT_EQ(chosen->name, c.name) << c.text;
    EXPECT_EQ(chosen->parameter, c.parameter) << c.text;
    EXPECT_EQ(chosen->text, c.text);
  }
  const struct {
    const char* text;
    const char* message;
  } invalid[] = {{"", "expected u1, u2, exp"},
                 {"normal", "unknown duration law 'normal'"},
                 {"u1:2", "unknown duration law 'u1:2'"},
                 {"erlang", "unknown duration law 'erlang'"},
                 {"erlang:", "unknown duration law"},
                 {"erlang:0", "K must be a whole number of phases from 1 to 1000"},
                 {"erlang:2.5", "K must be a whole number"},
                 {"erlang:1001", "K must be a whole number"},
                 {"gamma:0", "CV must be a number above 0"},
                 {"gamma:-1", "CV must be a number above 0"},
                 {"lognormal:x", "unknown duration law"},
                 {"uniform:inf", "unknown duration law"}};
  for (const auto& c : invalid) {
    std::string message;
    EXPECT_FALSE(parseDurationLaw(c.text, message)) << c.text;
    EXPECT_NE(message.find(c.message), std::string::npos) << c.text << ": " << message;
  }
}

// A project of one inner activity and a chain of three, activity 0 first.
Project chainOf(const std::vector<double>& durations) {
  const int n = static_cast<int>(durations.size()) + 2;
  std::vector<ActivityRow> rows(n);
  for (int i = 0; i + 1 < n; ++i) rows[i].successors = {i + 1};
  for (int i = 1; i + 1 < n; ++i) rows[i].duration = durations[i - 1];
  return projectOf({}, rows);
}

std::optional<DurationModel> modelFor(const Project& project, const char* law,
                                      std::string& message) {
  const auto chosen = parseDurationLaw(law, message);
  if (!chosen) return {};
  return durationModelFor(project, *chosen, message);
}

// Where the law cannot hold for an activity: a message naming it, its
// duration and the law; activities of duration 0 take any law.
TEST(DurationLaws, RefusedWhereTheSupportCannotHold) {
  const struct {
    const char* law;
    double duration;
    const char* named;  // the first activity where the law cannot hold
  } refused[] = {{"u1", 0.5, "activity 2 (duration 0.5)"},
                 {"b1", 0.5, "activity 2 (duration 0.5)"},
                 {"b1", 2.0 / 3.0, "activity 2 (duration 0.666667)"},
                 {"uniform:0.6", 3.0, "activity 1 (duration 4)"}};
  for (const auto& c : refused) {
    std::string message;
    EXPECT_FALSE(modelFor(chainOf({4.0, c.duration}), c.law, message)) << c.law;
    EXPECT_NE(message.find(c.named), std::string::npos) << message;
    EXPECT_NE(message.find(c.law), std::string::npos) << message;
  }
  for (const char* law : {"u1", "u2", "b1", "b2", "erlang:2", "gamma:1", "lognormal:1"}) {
    std::string message;
    const auto model = modelFor(chainOf({0.0, 1.0, -2.0}), law, message);
    ASSERT_TRUE(model) << law << ": " << message;
    EXPECT_EQ(model->instant, (std::vector<int>{1, 3}));
  }
}

// A law's mean, variance and support for an activity of duration d.
struct Moments {
  double mean, variance, low, high;
};

Moments momentsOf(const char* law, double d) {
  const std::string name = law;
  const double inf = std::numeric_limits<double>::infinity();
  if (name == "u1") return {d, d / 3.0, d - std::sqrt(d), d + std::sqrt(d)};
  if (name == "u2") return {d, d * d / 3.0, 0.0, 2.0 * d};
  if (name == "b1") return {d, d / 3.0, d / 2.0, 2.0 * d};
  if (name == "b2") return {d, d * d / 3.0, d / 2.0, 2.0 * d};
  const std::size_t colon = name.find(':');
  const double p = colon == std::string::npos ? 0.0 : std::stod(name.substr(colon + 1));
  if (name.starts_with("erlang")) return {d, d * d / p, 0.0, inf};
  if (name.starts_with("uniform"))
    return {d, p * p * d * d, d * (1 - std::sqrt(3.0) * p), d * (1 + std::sqrt(3.0) * p)};
  if (name == "exp") return {d, d * d, 0.0, inf};
  return {d, p * p * d * d, 0.0, inf};  // gamma, lognormal
}

// Per law, on one activity and on a chain of three, the simulated mean and
// variance of the makespan match the law's within four standard errors (the
// variance's from the sample's fourth moment), every makespan within the
// support; the runs give the same bits on one worker and on three.
TEST(DurationLaws, SimulatedMomentsAndSupportMatchTheLaw) {
  const StreamKey key = streamKey(11, "laws", 0.5, 0.5, 1);
  const WorkerPoolHandle pool = createWorkerPool(3);
  constexpr long long runs = 200000;
  // {1, 1.5}: b1's Johnk by whole powers (d = 1) and in logarithms
  const std::vector<std::vector<double>> shapes = {{4.0}, {2.0, 5.0, 9.0}, {1.0, 1.5}};
  for (const char* law : {"u1", "u2", "exp", "b1", "b2", "erlang:3", "gamma:0.5", "gamma:2",
                          "lognormal:0.3", "uniform:0.4"}) {
    for (const std::vector<double>& durations : shapes) {
      SCOPED_TRACE(std::string(law) + ", " + std::to_string(durations.size()) + " activities");
      const int n = static_cast<int>(durations.size()) + 2;
      std::vector<int> list(n);
      for (int i = 0; i < n; ++i) list[i] = i;
      auto built = buildPolicy(chainOf(durations), list, {});
      std::string message;
      auto model = modelFor(built->project, law, message);
      ASSERT_TRUE(model) << message;
      useDurations(*built, std::move(*model));
      Moments expected{0, 0, 0, 0};
      for (const double d : durations) {
        const Moments m = momentsOf(law, d);
        expected = {expected.mean + m.mean, expected.variance + m.variance, expected.low + m.low,
                    expected.high + m.high};
      }
      SimulationPlan plan;
      prepareSimulation(plan, built->tables, runs);
      SimulationWorkspace workspace;
      const SimulationResult one = simulate(plan, workspace, streamDurations(key), runs, nullptr);
      const std::vector<double> makespans(workspace.makespans.get(),
                                          workspace.makespans.get() + runs);
      const SimulationResult three =
          simulate(plan, workspace, streamDurations(key), runs, pool.get());
      EXPECT_EQ(one.meanMakespan, three.meanMakespan);
      double m2 = 0.0, m4 = 0.0;
      for (const double x : makespans) {
        const double e = x - one.meanMakespan;
        m2 += e * e;
        m4 += e * e * e * e;
      }
      m2 /= runs - 1.0;
      m4 /= runs;
      EXPECT_NEAR(one.meanMakespan, expected.mean, 4.0 * std::sqrt(expected.variance / runs));
      EXPECT_NEAR(m2, expected.variance, 4.0 * std::sqrt((m4 - m2 * m2) / runs));
      const auto [low, high] = std::minmax_element(makespans.begin(), makespans.end());
      EXPECT_GE(*low, expected.low);
      EXPECT_LE(*high, expected.high);
      EXPECT_GT(*low, 0.0);
    }
  }
}

// The run's shared words, eight or four blocks at a time in vector lanes,
// are those of philoxBlock, for runs beyond 2^32 and counts that leave
// blocks over.
TEST(DurationLaws, RunWordsArePhiloxBlocks) {
  const StreamKey key = streamKey(5, "words", 0.5, 0.5, 3);
  for (const std::uint64_t run : {std::uint64_t{0}, std::uint64_t{7}, (std::uint64_t{1} << 32) + 9})
    for (const int blocks : {1, 3, 4, 8, 13, 21}) {
      std::vector<std::uint64_t> words(2 * blocks);
      runWords(key, run, blocks, words.data());
      for (int b = 0; b < blocks; ++b) {
        const auto w = philoxBlock(key, b, static_cast<std::uint32_t>(run),
                                   static_cast<std::uint32_t>(run >> 32), 1);
        EXPECT_EQ(words[2 * b], std::uint64_t{w[0]} << 32 | w[1]) << run << " " << b;
        EXPECT_EQ(words[2 * b + 1], std::uint64_t{w[2]} << 32 | w[3]) << run << " " << b;
      }
    }
}

// The ziggurat's normal against the distribution function at points in the
// inner rectangles, the wedges and the tail beyond the base (r = 3.44...),
// within four standard errors of 4,000,000 draws.
TEST(DurationLaws, ZigguratNormalMatchesTheDistribution) {
  ActivityUniforms u = activityUniforms(streamKey(3, "normal", 0.5, 0.5, 1), 0, 1, nullptr, 0);
  const double points[] = {-3.6, -2.0, -0.7, 0.0, 0.3, 1.0, 2.5, 3.44, 3.6, 4.2};
  constexpr int draws = 4000000;
  std::vector<long long> below(std::size(points), 0);
  for (int k = 0; k < draws; ++k) {
    const double z = standardNormal(u);
    for (std::size_t j = 0; j < std::size(points); ++j) below[j] += z < points[j];
  }
  for (std::size_t j = 0; j < std::size(points); ++j) {
    const double p = 0.5 * std::erfc(-points[j] / std::sqrt(2.0));
    EXPECT_NEAR(static_cast<double>(below[j]) / draws, p, 4.0 * std::sqrt(p * (1 - p) / draws))
        << points[j];
  }
}

}  // namespace
}  // namespace srcpsp
