#include <gtest/gtest.h>

#include <set>
#include <tuple>

#include "policy/stream_source.h"

namespace srcpsp {
namespace {

// The published known answer of Philox4x32-10 for counter and key zero.
TEST(StreamSource, PhiloxKnownAnswer) {
  const auto w = philoxBlock(StreamKey{}, 0, 0, 0, 0);
  EXPECT_EQ(w[0], 0x6627e8d5u);
  EXPECT_EQ(w[1], 0xe169c58du);
  EXPECT_EQ(w[2], 0xbc57ac4cu);
  EXPECT_EQ(w[3], 0x9b00dbd8u);
}

// Every part of a key's derivation changes it; -0.0 counts as 0.0.
TEST(StreamSource, KeysDifferInEveryPart) {
  const auto bits = [](const StreamKey& k) { return std::tuple(k.words[0], k.words[1]); };
  std::set<std::tuple<std::uint32_t, std::uint32_t>> keys;
  keys.insert(bits(streamKey(1, "J30_1.RCP", 0.5, 0.5, 1)));
  keys.insert(bits(streamKey(2, "J30_1.RCP", 0.5, 0.5, 1)));
  keys.insert(bits(streamKey(1, "J30_10.RCP", 0.5, 0.5, 1)));
  keys.insert(bits(streamKey(1, "J30_1.RCP", 0.25, 0.5, 1)));
  keys.insert(bits(streamKey(1, "J30_1.RCP", 0.5, 0.25, 1)));
  keys.insert(bits(streamKey(1, "J30_1.RCP", 0.5, 0.5, 2)));
  EXPECT_EQ(keys.size(), 6u);
  EXPECT_EQ(bits(streamKey(1, "a", -0.0, 0.5, 1)), bits(streamKey(1, "a", 0.0, 0.5, 1)));
}

// Draws lie in [0, 32767] and reach both ends' neighbourhoods; uniforms lie
// in [0, 1) and depend on the run.
TEST(StreamSource, DrawsAndUniformsInRange) {
  StreamSource source{streamKey(7, "x", 0.5, 0.5, 1)};
  int low = 32767, high = 0;
  for (int i = 0; i < 100000; ++i) {
    const int r = drawRandom(source);
    ASSERT_GE(r, 0);
    ASSERT_LE(r, 32767);
    low = std::min(low, r), high = std::max(high, r);
  }
  EXPECT_LT(low, 10);
  EXPECT_GT(high, 32757);
  double a[2], b[2];
  runUniforms(source.key, 0, 0, a);
  runUniforms(source.key, 1, 0, b);
  for (const double u : {a[0], a[1], b[0], b[1]}) EXPECT_TRUE(u >= 0.0 && u < 1.0);
  EXPECT_NE(a[0], b[0]);
}

}  // namespace
}  // namespace srcpsp
