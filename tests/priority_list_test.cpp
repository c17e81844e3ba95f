#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "policy/priority_list.h"
#include "tests/draw_fixture.h"

namespace srcpsp {
namespace {

using testing::afterDraws;
using testing::drawsFrom;

// A switch needs a draw of 16384 or more; its partner is n * r2 / 32768
// rounded down; after each pass a draw below 32767 * parameter asks for one
// more pass.
struct ListCase {
  const char* what;
  int activityCount;
  double switchingParameter;
  std::uint32_t start;     // source state
  std::vector<int> draws;  // every draw the list takes, in order
  std::vector<int> list;
  int passes;
};

const ListCase listCases[] = {
    // 41 stays; 18467 switches with 6334 -> 0: 1 0 2 3; 26500 switches with
    // 19169 -> 2, itself; 15724 stays; 11478 ends the only pass at parameter 0.
    {"partner equal to the position, one pass at parameter 0",
     4,
     0.0,
     1,
     {41, 18467, 6334, 26500, 19169, 15724, 11478},
     {1, 0, 2, 3},
     1},
    // Pass 1: 41 stays; 18467/6334 -> 0: 1 0 2; 26500/19169 -> 1: 1 2 0;
    // 15724 < 16383.5 continues. Pass 2 from 1 2 0: 11478 stays; 29358/26962
    // -> 2: 1 0 2; 24464/5705 -> 0: 2 0 1; 28145 stops.
    {"a later pass starts from the list the previous one left",
     3,
     0.5,
     1,
     {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464, 5705, 28145},
     {2, 0, 1},
     2},
    // 16383 is just below one half of 32767 and stays; 16384 switches with
    // 8127 -> 0; 2218 stops.
    {"a draw of 16384 switches, 16383 does not",
     2,
     0.0,
     759766664u,
     {16383, 16384, 8127, 2218},
     {1, 0},
     1},
    // 28699 switches; 32767 gives 1 * 32767 / 32768 -> 0, still in the list.
    {"one activity: a switch with partner draw 32767 keeps it, two draws",
     1,
     0.0,
     3712953046u,
     {28699, 32767, 15401},
     {0},
     1},
    // At parameter 1 only the draw 32767 stops: 17288 and 26205 continue. Pass
    // 3: 17642/21257 -> 1: 1 0; 27272/24803 -> 1, itself; 32767 stops.
    {"parameter 1: passes until a continuation draw of 32767",
     2,
     1.0,
     817131390u,
     {10784, 4050, 17288, 10741, 8754, 26205, 17642, 21257, 27272, 24803, 32767},
     {1, 0},
     3},
};

TEST(PriorityList, HandDrawnCases) {
  for (const ListCase& c : listCases) {
    SCOPED_TRACE(c.what);
    const int drawCount = static_cast<int>(c.draws.size());
    ASSERT_EQ(drawsFrom(c.start, drawCount), c.draws) << "the fixture's stated draws";
    RandomSource source{c.start};
    const PriorityDrawing drawing = drawPriorityList(c.activityCount, c.switchingParameter, source);
    EXPECT_EQ(drawing.priorityList, c.list);
    EXPECT_EQ(drawing.passes, c.passes);
    EXPECT_FALSE(drawing.endless);
    EXPECT_EQ(source.state, afterDraws(RandomSource{c.start}, drawCount).state)
        << "the list must take exactly " << drawCount << " draws";
  }
}

TEST(PriorityList, PrintedBlock) {
  std::ostringstream out;
  printPriorityList(out, {2, 0, 3, 1});
  EXPECT_EQ(out.str(), "PRIORITY LIST:\n 2 0 3 1\n");
  std::ostringstream wide;
  printPriorityList(wide, {10, 0, 121});
  EXPECT_EQ(wide.str(), "PRIORITY LIST:\n 10 0 121\n");
}

}  // namespace
}  // namespace srcpsp
