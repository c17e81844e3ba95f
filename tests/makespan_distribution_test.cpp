#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

#include "simulation/makespan_distribution.h"

// The histogram and distribution function points of a row's makespans.

namespace srcpsp {
namespace {

MakespanDistribution of(std::vector<double> makespans) {
  return makespanDistribution(makespans.data(), static_cast<long long>(makespans.size()));
}

long long total(const MakespanDistribution& d) {
  return std::accumulate(d.counts.begin(), d.counts.end(), 0LL) + d.above;
}

TEST(MakespanDistribution, EdgesAreMultiplesOfANiceWidth) {
  // 1 to 100, shuffled: width 2 (99 / 60 rounded up), edges 0, 2, ..., 100.
  std::vector<double> values(100);
  std::iota(values.begin(), values.end(), 1.0);
  std::shuffle(values.begin(), values.end(), std::mt19937(5));
  const MakespanDistribution d = of(values);
  ASSERT_EQ(d.edges.size(), 51u);
  for (int b = 0; b <= 50; ++b) EXPECT_EQ(d.edges[b], 2.0 * b);
  EXPECT_EQ(d.counts.front(), 1);  // [0, 2): 1
  EXPECT_EQ(d.counts[1], 2);       // [2, 4): 2, 3
  EXPECT_EQ(d.counts.back(), 3);   // [98, 100]: the last bin closed
  EXPECT_EQ(d.above, 0);
  EXPECT_EQ(d.runs, 100);
  EXPECT_EQ(total(d), 100);
  ASSERT_EQ(d.ecdfTime.size(), 100u);
  for (int k = 0; k < 100; ++k) {
    EXPECT_EQ(d.ecdfTime[k], k + 1.0);
    EXPECT_EQ(d.ecdfProbability[k], (k + 1) / 100.0);
  }
}

// An exponential tail: the bins end at the 99.9th percentile, the rest is
// counted apart, and the figure does not depend on the order of the runs.
TEST(MakespanDistribution, TailBeyondThePercentileIsCountedApart) {
  std::vector<double> values(100000);
  for (std::size_t r = 0; r < values.size(); ++r)
    values[r] = 20.0 - 6.0 * std::log(1.0 - (r + 0.5) / values.size());
  std::vector<double> shuffled = values;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(9));
  const MakespanDistribution d = of(values), e = of(shuffled);
  EXPECT_EQ(d.edges, e.edges);
  EXPECT_EQ(d.counts, e.counts);
  EXPECT_EQ(d.ecdfTime, e.ecdfTime);
  EXPECT_LE(d.counts.size(), static_cast<std::size_t>(mostBins) + 1);
  EXPECT_LE(d.edges.front(), 20.0);
  // The 99.9th percentile is run 99900 of 100000; the last edge is at or above it.
  const double last = d.edges.back();
  EXPECT_EQ(d.above,
            std::count_if(values.begin(), values.end(), [&](double v) { return v > last; }));
  EXPECT_GT(d.above, 0);
  EXPECT_LE(d.above, 100);
  EXPECT_EQ(total(d), 100000);
  EXPECT_LE(d.ecdfTime.size(), static_cast<std::size_t>(mostPoints));
  EXPECT_EQ(d.ecdfProbability.front(), 1e-5);
  EXPECT_EQ(d.ecdfTime.back(), *std::max_element(values.begin(), values.end()));
  EXPECT_EQ(d.ecdfProbability.back(), 1.0);
  EXPECT_TRUE(std::is_sorted(d.ecdfTime.begin(), d.ecdfTime.end()));
}

TEST(MakespanDistribution, EqualRunsNoRunsAndValuesNotFinite) {
  const MakespanDistribution equal = of({7.0, 7.0, 7.0, 7.0, 7.0});
  // 7 / 60 rounds up to the width 0.2: one bin [7, 7.2].
  EXPECT_EQ(equal.edges, (std::vector<double>{7.0, 7.2}));
  EXPECT_EQ(equal.counts, std::vector<long long>{5});
  EXPECT_EQ(equal.ecdfTime, std::vector<double>{7.0});
  EXPECT_EQ(equal.ecdfProbability, std::vector<double>{1.0});

  const MakespanDistribution none = of({});
  EXPECT_EQ(none.runs, 0);
  EXPECT_TRUE(none.edges.empty() && none.counts.empty() && none.ecdfTime.empty());

  const double nan = std::numeric_limits<double>::quiet_NaN();
  const MakespanDistribution mixed = of({nan, 2.0, std::numeric_limits<double>::infinity(), 1.0});
  EXPECT_EQ(mixed.runs, 2);
  EXPECT_EQ(total(mixed), 2);
  EXPECT_EQ(mixed.ecdfTime, (std::vector<double>{1.0, 2.0}));
}

}  // namespace
}  // namespace srcpsp
