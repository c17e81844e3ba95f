/*
 * Checks the layout of activity sets, sixteen activities to a block, then the set operations on
 * plain word arrays, where the caller passes the block count to the calls that work on whole sets.
 * A last test covers the rates derived from mean durations.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "project/activity_set.h"
#include "project/duration_model.h"

namespace srcpsp {
namespace {

TEST(ActivitySetTables, BlockCountIsTheCeilingOfASixteenth) {
  const std::pair<int, int> cases[] = {{0, 0},  {1, 1},   {16, 1},  {17, 2},
                                       {32, 2}, {122, 8}, {302, 19}};
  for (const auto& [n, blocks] : cases)
    EXPECT_EQ(buildActivitySetTables(n).blockCount, blocks) << n;
}

TEST(ActivitySetTables, BlockAndBitOfActivities) {
  const ActivitySetTables t = buildActivitySetTables(122);
  EXPECT_EQ(t.blockOf[0], 0);
  EXPECT_EQ(t.bitOf[0], 1u);
  EXPECT_EQ(t.blockOf[15], 0);
  EXPECT_EQ(t.bitOf[15], 32768u);
  EXPECT_EQ(t.blockOf[16], 1);
  EXPECT_EQ(t.bitOf[16], 1u);
  // 121 = 7 * 16 + 9, so block 7 and bit 2^9 = 512.
  EXPECT_EQ(t.blockOf[121], 7);
  EXPECT_EQ(t.bitOf[121], 512u);
}

TEST(ActivitySet, WordsAndOperations) {
  const ActivitySetTables t = buildActivitySetTables(32);
  SetWord a[2], b[2], empty[2];
  clear(a, 2);
  clear(empty, 2);
  insert(a, t, 0);
  insert(a, t, 1);
  insert(a, t, 17);
  // Activities 0 and 1 give 1 + 2 = 3 in block 0; 17 is bit 1 of block 1, hence 2.
  EXPECT_EQ(a[0], 3u);
  EXPECT_EQ(a[1], 2u);
  copyFrom(b, a, 2);
  EXPECT_TRUE(equals(a, b, 2));
  remove(b, t, 17);
  EXPECT_FALSE(equals(a, b, 2));
  EXPECT_TRUE(containsAll(a, b, 2));
  EXPECT_FALSE(containsAll(b, a, 2));
  EXPECT_TRUE(intersects(a, b, 2));
  EXPECT_TRUE(containsAll(empty, empty, 2));
  EXPECT_TRUE(containsAll(a, empty, 2));
  EXPECT_FALSE(intersects(a, empty, 2));
  EXPECT_TRUE(equals(empty, empty, 2));
  EXPECT_TRUE(contains(a, t, 17));
  EXPECT_FALSE(contains(b, t, 17));
}

TEST(ExponentialDurations, InverseOfPositiveDurationsOnly) {
  Project p;
  p.activityCount = 6;
  p.duration = {4.0, 0.5, 0.0, -2.0, 3.0, std::nan("")};
  // A positive duration d gives the rate 1 / d, as 4.0 gives 0.25; the others give 0. Position 5
  // is the last activity, so its not-a-number is not listed as instant.
  const DurationModel model = exponentialDurations(p);
  EXPECT_EQ(model.rate, (std::vector<double>{0.25, 2.0, 0.0, 0.0, 1.0 / 3.0, 0.0}));
  EXPECT_EQ(model.instant, (std::vector<int>{2, 3}));  // not the end activity
  EXPECT_TRUE(chainTakes(ChainKind::exact, model));
}

}  // namespace
}  // namespace srcpsp
