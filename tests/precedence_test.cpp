/*
 * Checks the transitive predecessors that buildPrecedenceRelations finds, in their three forms:
 * the sorted lists, the answers of precedes and the raw mask words. linkedBy makes a project from
 * bare successor lists. The set tables must be built for that project's activity count, and they
 * are needed again to read the masks.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "project/precedence.h"
#include "tests/policy_fixture.h"

namespace srcpsp {
namespace {

using testing::ActivityRow;
using testing::projectOf;

Project linkedBy(const std::vector<std::vector<int>>& successors) {
  std::vector<ActivityRow> rows(successors.size());
  // Durations stay 0 and requirements empty, which fits the empty availability: with no resources,
  // a row has no requirement entries.
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i].successors = successors[i];
  return projectOf({}, rows);
}

struct ClosureCase {
  const char* what;
  std::vector<std::vector<int>> successors;              // per activity, 0-based
  std::vector<std::vector<int>> transitivePredecessors;  // expected
};

// In the cycle case, 0 leads into the cycle but is not reached from it, so its list stays empty; 4
// hangs off the cycle and gets 0 to 3, but not itself.
const ClosureCase closureCases[] = {
    {"chain", {{1}, {2}, {3}, {}}, {{}, {0}, {0, 1}, {0, 1, 2}}},
    {"diamond: 3 is reached twice, listed once", {{1, 2}, {3}, {3}, {}}, {{}, {0}, {0}, {0, 1, 2}}},
    {"cycle 1 -> 2 -> 3 -> 1: each on it is its own predecessor",
     {{1}, {2}, {3}, {1, 4}, {}},
     {{}, {0, 1, 2, 3}, {0, 1, 2, 3}, {0, 1, 2, 3}, {0, 1, 2, 3}}},
    {"an activity that is its own successor", {{0, 1}, {}}, {{0}, {0}}},
    {"repeated successors", {{1, 1, 2}, {2, 2}, {}}, {{}, {0}, {0, 1}}},
    {"links towards lower indices: lists still increase",
     {{}, {0}, {1}, {0}},
     {{1, 2, 3}, {2}, {}, {}}},
    {"one activity", {{}}, {{}}},
};

TEST(Precedence, ClosureCases) {
  for (const ClosureCase& c : closureCases) {
    SCOPED_TRACE(c.what);
    const Project project = linkedBy(c.successors);
    const int n = project.activityCount;
    const ActivitySetTables sets = buildActivitySetTables(n);
    const PrecedenceRelations relations = buildPrecedenceRelations(project, sets);
    EXPECT_EQ(relations.transitivePredecessors, c.transitivePredecessors);
    for (int t = 0; t < n; ++t) {
      const std::vector<int>& expected = c.transitivePredecessors[t];
      // All n * n pairs are asked, p equal to t included, so precedes must also say no wherever
      // the list lacks p, and yes for an activity on a cycle before itself.
      for (int p = 0; p < n; ++p)
        EXPECT_EQ(precedes(relations, sets, p, t),
                  std::count(expected.begin(), expected.end(), p) == 1)
            << p << " before " << t;
    }
  }
}

// 0 -> 17 -> 18 and 3 -> 18 among twenty activities: the mask of 18 holds
// bits 0 and 3 of word 0 and bit 1 (activity 17) of word 1.
TEST(Precedence, MasksAcrossBlocks) {
  std::vector<std::vector<int>> successors(20);
  successors[0] = {17};
  successors[17] = {18};
  successors[3] = {18};
  const Project project = linkedBy(successors);
  const ActivitySetTables sets = buildActivitySetTables(20);
  const PrecedenceRelations relations = buildPrecedenceRelations(project, sets);
  // 0 has no link to 18 and gets in through 17; the list is increasing although 3 is a direct
  // predecessor and 0 is not.
  EXPECT_EQ(relations.transitivePredecessors[18], (std::vector<int>{0, 3, 17}));
  const ConstActivitySet mask = setOf(relations.predecessorMask, sets.blockCount, 18);
  EXPECT_EQ(std::vector<SetWord>(mask, mask + 2),
            (std::vector<SetWord>{(1u << 0) | (1u << 3), 1u << 1}));
  const ConstActivitySet ofSeventeen = setOf(relations.predecessorMask, sets.blockCount, 17);
  EXPECT_EQ(std::vector<SetWord>(ofSeventeen, ofSeventeen + 2), (std::vector<SetWord>{1u << 0, 0}));
}

}  // namespace
}  // namespace srcpsp
