/*
 * Checks buildPolicyTables on two small projects whose ranks, successor orders, predecessor counts
 * and masks are worked out by hand. Each test builds the project, then the set tables for the same
 * number of activities, then the policy tables from both. The helpers cut one activity's part out
 * of the flat arrays, so that expectations can be written as plain vectors.
 */
#include <gtest/gtest.h>

#include <vector>

#include "policy/policy_tables.h"
#include "tests/policy_fixture.h"

namespace srcpsp {
namespace {

using testing::projectOf;

std::vector<int> orderedSuccessorsOf(const PolicyTables& tables, const Project& project,
                                     int activity) {
  // The ordered successors lie at the project's own successorStart offsets, so the tables can be
  // read only with the project they were built from.
  const auto first = tables.orderedSuccessors.begin() + project.successorStart[activity];
  return {first, first + project.successorCount[activity]};
}

std::vector<SetWord> maskOf(const PolicyTables& tables, const ActivitySetTables& sets,
                            int activity) {
  const ConstActivitySet mask = setOf(tables.ssPredecessorMask, sets.blockCount, activity);
  return {mask, mask + sets.blockCount};
}

// List 2, 0, 3, 1; activity 2 has the successors 0, 1, 3 and activity 0 the single successor 3.
TEST(PolicyTables, RanksAndOrderedSuccessors) {
  const Project project =
      projectOf({}, {{0, {}, {3}}, {0, {}, {}}, {0, {}, {0, 1, 3}}, {0, {}, {}}});
  const ActivitySetTables sets = buildActivitySetTables(4);
  const PolicyTables tables = buildPolicyTables(project, sets, {2, 0, 3, 1}, {});
  // The head of the list gets the highest rank, n, and its end gets 1: activity 2 has 4, activity
  // 0 has 3, activity 3 has 2, activity 1 has 1.
  EXPECT_EQ(tables.priorityRank, (std::vector<int>{3, 1, 4, 2}));
  EXPECT_EQ(orderedSuccessorsOf(tables, project, 2), (std::vector<int>{0, 3, 1}));
  EXPECT_EQ(orderedSuccessorsOf(tables, project, 0), std::vector<int>{3});
  EXPECT_TRUE(orderedSuccessorsOf(tables, project, 3).empty());
  EXPECT_EQ(tables.ssPredecessorCount, (std::vector<int>(4, 0)));
  EXPECT_EQ(tables.ssPredecessorMask, (std::vector<SetWord>(4, 0)));
}

// Twenty activities, so masks span two words: 17 is held back by 3, 5 and 16,
// and 5 by 0; a first member gets nothing for its pair.
TEST(PolicyTables, SsPredecessorsAcrossBlocks) {
  const Project project = projectOf({}, std::vector<testing::ActivityRow>(20));
  const ActivitySetTables sets = buildActivitySetTables(20);
  std::vector<int> list(20);
  for (int p = 0; p < 20; ++p) list[p] = p;
  const PolicyTables tables =
      buildPolicyTables(project, sets, list, {{0, 5}, {3, 17}, {5, 17}, {16, 17}});
  std::vector<int> counts(20, 0);
  counts[5] = 1;
  counts[17] = 3;
  EXPECT_EQ(tables.ssPredecessorCount, counts);
  // A word holds sixteen activities, so 16 is bit 0 of word 1. Activity 0 holds back 5 but is
  // missing here: only direct pairs count, not chains of them.
  EXPECT_EQ(maskOf(tables, sets, 17), (std::vector<SetWord>{(1u << 3) | (1u << 5), 1u << 0}));
  EXPECT_EQ(maskOf(tables, sets, 5), (std::vector<SetWord>{1u << 0, 0}));
  for (const int first : {0, 3, 16})
    EXPECT_EQ(maskOf(tables, sets, first), (std::vector<SetWord>{0, 0}));
}

}  // namespace
}  // namespace srcpsp
