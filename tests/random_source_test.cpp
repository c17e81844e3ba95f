/*
 * Pins the draws of an unseeded source, the mapping of draws to fractions, and skipping against
 * drawing one by one, by exact values and end states.
 */
#include <gtest/gtest.h>

#include "policy/random_source.h"

namespace srcpsp {
namespace {

TEST(RandomSource, FirstDrawsOfTheUnseededSource) {
  RandomSource source;
  EXPECT_EQ(drawRandom(source), 41);
  EXPECT_EQ(drawRandom(source), 18467);
  EXPECT_EQ(drawRandom(source), 6334);
  EXPECT_EQ(drawRandom(source), 26500);
}

TEST(RandomSource, DerivedForms) {
  EXPECT_EQ(thresholdValue(32767), 1.0);
  EXPECT_EQ(fractionValue(32767), 32767.0 / 32768.0);
  EXPECT_EQ(thresholdValue(0), 0.0);
  EXPECT_EQ(fractionValue(0), 0.0);
  // 16384 / 32767 lies just above one half, 16383 / 32767 just below.
  EXPECT_EQ(thresholdValue(16384) > 0.5, true);
  EXPECT_EQ(thresholdValue(16383) > 0.5, false);
}

TEST(RandomSource, SkippingEqualsDrawing) {
  for (const std::uint64_t k :
       {0ull, 1ull, 2ull, 3ull, 30ull, 1000ull, 65537ull, 30000000ull, (1ull << 32) + 5}) {
    RandomSource drawn{12345u}, skipped{12345u};
    // For k = 2^32 + 5 the loop draws 5 times, so skipDraws must treat 2^32 draws as a full cycle.
    for (std::uint64_t d = 0; d < k % (1ull << 32); ++d) drawRandom(drawn);
    skipDraws(skipped, k);
    EXPECT_EQ(skipped.state, drawn.state) << "k = " << k;
  }
}

}  // namespace
}  // namespace srcpsp
