#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "policy/ss_pairs.h"
#include "tests/draw_fixture.h"
#include "tests/policy_fixture.h"

namespace srcpsp {
namespace {

using testing::ActivityRow;
using testing::afterDraws;
using testing::drawsFrom;
using testing::projectOf;

// Start 0 before 1 to 4, all of them before end 5; one resource of 4, needed
// 1, 2, 1 and 3 by activities 1 to 4.
Project fourInParallel() {
  return projectOf({4.0}, {{0, {0}, {1, 2, 3, 4}},
                           {1, {1}, {5}},
                           {1, {2}, {5}},
                           {1, {1}, {5}},
                           {1, {3}, {5}},
                           {0, {0}, {}}});
}

// Links 0 -> 2 -> 4 and 3 -> 1 (a higher index ahead of a lower one); no resources.
Project twoChains() {
  return projectOf({}, {{0, {}, {2}}, {0, {}, {}}, {0, {}, {4}}, {0, {}, {1}}, {0, {}, {}}});
}

// Four unlinked activities, no resources: six candidates, room for four pairs.
Project fourFree() { return projectOf({}, {{0, {}, {}}, {0, {}, {}}, {0, {}, {}}, {0, {}, {}}}); }

struct PairCase {
  const char* what;
  Project (*project)();
  std::vector<int> priorityList;
  double pairParameter;
  std::uint32_t start;     // source state
  std::vector<int> draws;  // one per candidate that passes the precedence and list tests
  const char* printed;
};

const PairCase pairCases[] = {
    // (1,2): 4-1-2 = 1. (1,3): 4-2 (paired with 1) -1-1 = 0, accepted. (1,4):
    // 4-2-1-1-3 < 0. (2,3): 4-1 (1 paired with 2) -1 (1 paired with 3) -2-1
    // < 0: a partner counts once per pair. (2,4): 4-1-2-3 < 0. (3,4): 4-1-1-3
    // < 0. Each rejected one has used its draw; pairs with 0 or 5 draw nothing.
    {"resource test with every kind of subtraction",
     fourInParallel,
     {0, 1, 2, 3, 4, 5},
     1.0,
     1,
     {41, 18467, 6334, 26500, 19169, 15724},
     "RANDOM SS PAIRS:\n (1 - 2) (1 - 3)\n"},
    // Accepted below 16383.5: (1,2) 41, then 4-1-2 = 1; (1,3) 18467 no; (1,4)
    // 6334, then 4-2-1-3 < 0; (2,3) 26500 no; (2,4) 19169 no; (3,4) 15724,
    // then 4-1-3 = 0: exactly 0 accepts.
    {"acceptance draws, resource rejection, exactly 0",
     fourInParallel,
     {0, 1, 2, 3, 4, 5},
     0.5,
     1,
     {41, 18467, 6334, 26500, 19169, 15724},
     "RANDOM SS PAIRS:\n (1 - 2) (3 - 4)\n"},
    // 3 stands ahead of 1 and 2, so (1,3) and (2,3) make no draw; (1,2) 1
    // left; (1,4) and (2,4) short; (3,4) 4-1-3 = 0.
    {"list order rejects without a draw",
     fourInParallel,
     {0, 3, 1, 2, 4, 5},
     1.0,
     1,
     {41, 18467, 6334, 26500},
     "RANDOM SS PAIRS:\n (1 - 2) (3 - 4)\n"},
    // (0,2), (0,4) (through 2) and (2,4) are linked forward, (1,3) backward;
    // draws for (0,1) 41 yes, (0,3) 18467 no, (1,2) 6334 yes, (1,4) 26500 no,
    // (2,3) 19169 no, (3,4) 15724 yes.
    {"precedence either way and through a chain",
     twoChains,
     {0, 1, 2, 3, 4},
     0.5,
     1,
     {41, 18467, 6334, 26500, 19169, 15724},
     "RANDOM SS PAIRS:\n (0 - 1) (1 - 2) (3 - 4)\n"},
    // No resources: every drawn candidate is accepted; the fourth pair ends
    // the drawing before (1,3) and (2,3) are drawn for.
    {"stop at n pairs, no resources",
     fourFree,
     {0, 1, 2, 3},
     1.0,
     1,
     {41, 18467, 6334, 26500},
     "RANDOM SS PAIRS:\n (0 - 1) (0 - 2) (0 - 3) (1 - 2)\n"},
    // At parameter 1 the draw 32767 rejects (0,1); the stop then comes at (1,3).
    {"parameter 1 rejects the draw 32767",
     fourFree,
     {0, 1, 2, 3},
     1.0,
     4028364353u,
     {32767, 15401, 13854, 10001, 14644},
     "RANDOM SS PAIRS:\n (0 - 2) (0 - 3) (1 - 2) (1 - 3)\n"},
    // Parameter 0 accepts nothing, yet all six candidates draw.
    {"parameter 0: every candidate draws, an empty line",
     fourFree,
     {0, 1, 2, 3},
     0.0,
     1,
     {41, 18467, 6334, 26500, 19169, 15724},
     "RANDOM SS PAIRS:\n\n"},
};

TEST(SsPairs, HandDrawnCases) {
  for (const PairCase& c : pairCases) {
    SCOPED_TRACE(c.what);
    const int drawCount = static_cast<int>(c.draws.size());
    ASSERT_EQ(drawsFrom(c.start, drawCount), c.draws) << "the fixture's stated draws";
    const Project project = c.project();
    const ActivitySetTables sets = buildActivitySetTables(project.activityCount);
    const PrecedenceRelations relations = buildPrecedenceRelations(project, sets);
    RandomSource source{c.start};
    const std::vector<SsPair> pairs =
        drawSsPairs(project, sets, relations, c.priorityList, c.pairParameter, source);
    std::ostringstream out;
    printSsPairs(out, pairs);
    EXPECT_EQ(out.str(), c.printed);
    EXPECT_EQ(source.state, afterDraws(RandomSource{c.start}, drawCount).state)
        << "the pairs must take exactly " << drawCount << " draws";
  }
}

}  // namespace
}  // namespace srcpsp
