#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <set>
#include <tuple>
#include <vector>

#include "policy/priority_list.h"
#include "policy/ss_pairs.h"
#include "policy/stream_source.h"
#include "tests/policy_fixture.h"
#include "tests/test_support.h"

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

// At parameter 1 every pass but one on a draw of 32767 asks for another; a
// stream never comes round to a state, so it is never taken as endless. The
// same key gives the same policy, another key another one.
TEST(StreamSource, PoliciesFromStreams) {
  const Project project =
      testing::readProjectFile(testing::sourceDir() + "/examples/PROJECTS_J30/J30_1.RCP");
  const int n = project.activityCount;
  ASSERT_GT(n, 2);
  const ActivitySetTables sets = buildActivitySetTables(n);
  const PrecedenceRelations relations = buildPrecedenceRelations(project, sets);
  const auto draw = [&](int policy, double switching, int& passes) {
    StreamSource source{streamKey(1, "J30_1.RCP", switching, 0.5, policy)};
    const PriorityDrawing drawing = drawPriorityList(n, switching, source);
    EXPECT_FALSE(drawing.endless);
    passes = drawing.passes;
    std::vector<int> sorted = drawing.priorityList;
    std::sort(sorted.begin(), sorted.end());
    std::vector<int> identity(n);
    std::iota(identity.begin(), identity.end(), 0);
    EXPECT_EQ(sorted, identity);
    const std::vector<SsPair> pairs =
        drawSsPairs(project, sets, relations, drawing.priorityList, 0.5, source);
    std::vector<int> flat = drawing.priorityList;
    for (const SsPair& pair : pairs) flat.insert(flat.end(), {pair.first, pair.second});
    return flat;
  };
  int passes = 0, again = 0;
  EXPECT_EQ(draw(1, 0.5, passes), draw(1, 0.5, again));
  EXPECT_NE(draw(1, 0.5, passes), draw(2, 0.5, again));
  draw(3, 1.0, passes);
  EXPECT_GT(passes, 1);
}

}  // namespace
}  // namespace srcpsp
