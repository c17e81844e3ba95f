/*
 * Draws policies for benchmark projects and compares them with stored results: the printed
 * priority list, the printed pairs and the state the random source is left in. A second test takes
 * the same rows and checks what is derived from each draw, namely the transitive predecessors at
 * both ends of the network and every activity's successors in order of priority. Each row reads
 * its project and draws its policy afresh, so nothing carries over between rows or tests. Both
 * tests are skipped when the datasets are absent.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/policy_fixture.h"
#include "tests/test_support.h"

namespace srcpsp {
namespace {

// The printed policy of benchmark projects, worked out apart from this code,
// and the source state that the simulation then starts from.
struct PrintedPolicy {
  int dataset;  // 0: J30, 1: J120
  int projectNumber;
  double switchingParameter;
  // In the rows below, 0 leaves no pair at all and 0.02 leaves a single one in J30 project 245.
  double pairParameter;
  // Catches what the text cannot show: one draw too many or too few after the last pair leaves
  // both printed lines intact but shifts every random number the simulation takes from there on.
  std::uint32_t stateAfter;
  // A space comes before every index, the first included. The list holds all activities from 0 to
  // the end and need not respect precedence: in the first row the start activity 0 comes tenth.
  const char* listLine;
  // The lower index comes first in each pair and the pairs stand in increasing order. The line is
  // empty when no pair was drawn.
  const char* pairsLine;
};

// J30 projects 1 and 480 with answers 0.5 and 0.5 share one list, yet their pairs and final states
// differ. A change that breaks only the pairs or the state therefore points at the drawing of
// pairs, not at the list.
const PrintedPolicy printedPolicies[] = {
    {0, 1, 0.5, 0.5, 59808088u,
     " 23 10 15 14 22 24 19 12 4 0 9 2 20 7 27 21 17 1 29 11 28 26 30 25 3 13 18 6 31 16 5 8",
     " (1 - 3) (1 - 6) (1 - 28) (3 - 5) (4 - 5) (4 - 7) (4 - 8) (4 - 9) (4 - 18) (4 - 21)"
     " (4 - 30) (5 - 8) (7 - 8) (7 - 17) (9 - 11) (9 - 25) (10 - 11) (10 - 16) (10 - 21)"
     " (11 - 30) (12 - 13) (12 - 18) (12 - 26) (13 - 18) (14 - 16) (14 - 18) (14 - 21)"
     " (14 - 25) (15 - 18) (15 - 19) (15 - 24) (17 - 18)"},
    {0, 1, 0.1, 0.9, 3257732100u,
     " 0 6 18 3 30 1 26 22 9 8 10 11 12 13 7 15 5 17 19 20 2 21 14 28 24 25 16 27 23 29 4 31",
     " (1 - 4) (1 - 7) (1 - 12) (1 - 13) (1 - 15) (1 - 17) (2 - 25) (3 - 5) (3 - 7) (3 - 10)"
     " (3 - 11) (3 - 12) (3 - 14) (5 - 19) (5 - 21) (5 - 24) (6 - 7) (6 - 8) (6 - 9) (6 - 11)"
     " (6 - 16) (6 - 18) (7 - 14) (7 - 19) (7 - 20) (8 - 10) (8 - 20) (8 - 27) (9 - 10)"
     " (9 - 11) (9 - 12) (9 - 14)"},
    {0, 245, 0.95, 0.02, 2662887517u,
     " 21 22 15 19 10 23 2 24 13 7 28 20 25 18 5 16 3 11 30 1 6 4 27 8 9 29 12 26 17 0 31 14",
     " (19 - 25)"},
    {0, 245, 0.0, 0.0, 3230120550u,
     " 0 6 18 3 30 1 26 22 9 8 10 11 12 13 7 15 5 17 19 20 2 21 14 28 24 25 16 27 23 29 4 31", ""},
    {0, 480, 1.0, 1.0, 127481717u,
     " 6 31 7 17 11 19 23 12 13 5 18 24 16 14 1 2 21 27 8 0 15 25 9 28 10 26 3 4 20 29 22 30",
     " (1 - 2) (1 - 3) (2 - 3) (2 - 4) (2 - 8) (3 - 20) (4 - 20) (5 - 8) (5 - 9) (5 - 10)"
     " (5 - 14) (5 - 18) (6 - 7) (6 - 8) (6 - 9) (6 - 10) (6 - 11) (7 - 9) (7 - 10) (7 - 11)"
     " (7 - 12) (7 - 19) (8 - 26) (10 - 26) (11 - 14) (11 - 18) (12 - 13) (12 - 21) (13 - 14)"
     " (13 - 15) (14 - 22) (15 - 20)"},
    {0, 480, 0.5, 0.5, 1055471723u,
     " 23 10 15 14 22 24 19 12 4 0 9 2 20 7 27 21 17 1 29 11 28 26 30 25 3 13 18 6 31 16 5 8",
     " (1 - 3) (1 - 6) (2 - 3) (3 - 8) (7 - 8) (7 - 18) (7 - 26) (7 - 27) (7 - 29) (10 - 13)"
     " (10 - 14) (10 - 15) (10 - 24) (11 - 18) (12 - 17) (12 - 18) (12 - 21) (13 - 16)"
     " (14 - 16) (14 - 20) (15 - 20) (15 - 24) (15 - 25) (17 - 29) (19 - 20) (19 - 21)"
     " (19 - 25) (21 - 26) (22 - 26) (22 - 28) (23 - 24) (23 - 27)"},
    {1, 600, 0.1, 0.9, 3420591853u,
     " 108 1 39 74 19 49 73 9 37 86 121 14 61 82 69 2 75 35 65 54 20 11 6 104 100 10 63 109 88"
     " 113 119 31 77 117 87 45 99 90 8 71 85 115 41 43 55 36 18 105 89 110 17 51 67 53 66 103"
     " 22 78 58 59 94 84 7 112 27 95 91 38 111 4 70 101 72 60 116 15 98 32 50 57 80 118 26 42"
     " 33 40 62 114 76 56 52 12 28 21 46 25 81 120 79 47 64 44 48 23 0 107 92 29 13 3 24 5 16"
     " 96 102 93 34 30 97 106 83 68",
     " (1 - 2) (1 - 3) (1 - 5) (1 - 7) (1 - 9) (1 - 15) (1 - 16) (2 - 3) (2 - 4) (2 - 5)"
     " (2 - 6) (2 - 8) (2 - 10) (3 - 16) (3 - 34) (3 - 68) (3 - 96) (4 - 15) (4 - 16) (4 - 23)"
     " (4 - 24) (4 - 26) (4 - 28) (5 - 16) (5 - 30) (5 - 34) (5 - 68) (6 - 7) (6 - 8) (6 - 10)"
     " (6 - 12) (6 - 13) (6 - 17) (7 - 15) (7 - 21) (7 - 23) (7 - 24) (7 - 25) (7 - 27)"
     " (8 - 12) (8 - 13) (8 - 17) (8 - 18) (8 - 22) (8 - 53) (9 - 10) (9 - 11) (9 - 12)"
     " (9 - 13) (9 - 14) (10 - 18) (10 - 22) (10 - 32) (11 - 12) (11 - 13) (11 - 15) (11 - 21)"
     " (11 - 23) (11 - 25) (11 - 44) (12 - 21) (12 - 44) (12 - 47) (13 - 24) (13 - 96)"
     " (14 - 15) (14 - 17) (14 - 20) (14 - 27) (14 - 36) (15 - 26) (15 - 40) (15 - 50)"
     " (16 - 83) (17 - 23) (17 - 24) (17 - 29) (17 - 76) (18 - 21) (18 - 22) (18 - 25)"
     " (18 - 30) (18 - 33) (19 - 20) (19 - 21) (19 - 22) (19 - 26) (19 - 27) (19 - 31)"
     " (19 - 52) (19 - 57) (20 - 24) (20 - 28) (20 - 31) (20 - 55) (20 - 62) (21 - 48)"
     " (21 - 64) (22 - 28) (22 - 38) (23 - 96) (24 - 96) (25 - 44) (25 - 47) (25 - 81)"
     " (26 - 28) (26 - 33) (26 - 40) (26 - 56) (27 - 29) (27 - 38) (27 - 42) (28 - 30)"
     " (28 - 81) (28 - 102) (29 - 96) (31 - 32) (31 - 33) (31 - 36) (31 - 45) (31 - 59)"
     " (32 - 33)"},
    {1, 600, 0.95, 0.02, 3775246419u,
     " 47 89 3 99 82 56 102 75 68 21 114 67 105 35 113 107 39 84 94 23 86 116 11 45 88 63 71"
     " 40 97 50 112 13 44 41 4 6 78 19 115 36 108 29 20 28 118 79 91 64 117 33 59 95 49 110 62"
     " 80 100 96 24 14 90 65 54 43 12 121 48 37 8 17 10 87 109 73 83 2 119 18 106 15 7 53 42"
     " 69 51 38 57 1 103 46 25 77 74 120 55 30 66 70 52 5 26 31 27 81 104 85 32 9 58 98 16 76"
     " 34 22 72 101 60 61 111 92 0 93",
     " (2 - 26) (3 - 41) (6 - 16) (10 - 69) (11 - 19) (12 - 25) (13 - 27) (19 - 77) (20 - 28)"
     " (21 - 62) (21 - 108) (25 - 32) (25 - 77) (29 - 54) (31 - 60) (35 - 49) (35 - 65)"
     " (39 - 61) (39 - 63) (44 - 52) (45 - 52) (45 - 72) (48 - 77) (49 - 72) (50 - 55)"
     " (52 - 81) (54 - 55) (54 - 83) (62 - 69) (64 - 98) (65 - 66) (74 - 104) (75 - 101)"
     " (79 - 91) (87 - 119) (89 - 92) (95 - 98) (102 - 103)"},
};

std::string projectPath(int dataset, int projectNumber) {
  // Every dataset value other than 0 selects J120, so dataset 1 with number 600 ends in
  // PROJECTS_J120/J120_600.RCP.
  const char* name = dataset == 0 ? "J30" : "J120";
  std::ostringstream path;
  path << testing::datasetsDir() << "/PROJECTS_" << name << "/" << name << "_" << projectNumber
       << ".RCP";
  return path.str();
}

TEST(PolicyOnBenchmarks, PrintedBlocksAndDrawsConsumed) {
  SRCPSP_SKIP_WITHOUT_DATASETS();
  for (const PrintedPolicy& c : printedPolicies) {
    // Names the row in any failure below, since all rows run through the same checks.
    SCOPED_TRACE(::testing::Message()
                 << (c.dataset == 0 ? "J30" : "J120") << " project " << c.projectNumber
                 << ", answers " << c.switchingParameter << " " << c.pairParameter);
    const Project project = testing::readProjectFile(projectPath(c.dataset, c.projectNumber));
    // An empty project would make the draw and all later comparisons meaningless, so the test
    // stops here.
    ASSERT_GT(project.activityCount, 0);
    const auto policy = testing::drawPolicy(project, c.switchingParameter, c.pairParameter);
    std::ostringstream out;
    printPriorityList(out, policy->priorityList);
    printSsPairs(out, policy->ssPairs);
    std::ostringstream expected;
    // Both headings and line ends are part of the comparison. With an empty pairsLine the expected
    // text closes with a blank line after the second heading.
    expected << "PRIORITY LIST:\n" << c.listLine << "\nRANDOM SS PAIRS:\n" << c.pairsLine << "\n";
    EXPECT_EQ(out.str(), expected.str());
    // Checked after the text, so a mismatch here with matching text means that the draws differ in
    // number, not in what they produced.
    EXPECT_EQ(policy->source.state, c.stateAfter);
  }
}

// Each successor goes where the number of its siblings with a higher rank
// puts it.
std::vector<int> placedByCounting(const std::vector<int>& successors,
                                  const std::vector<int>& rank) {
  // The -1 marks a place not yet filled. Two successors of equal rank would claim the same place
  // and leave a -1 behind, so the comparison also fails when ranks repeat.
  std::vector<int> placed(successors.size(), -1);
  for (const int v : successors) {
    int higher = 0;
    // The highest rank goes first. Successors 4, 7 and 9 with ranks 2, 5 and 3 have 2, 0 and 1
    // siblings above them, which gives 7, 9, 4. Counting needs no sort, so the expected order does
    // not rest on the sorting under test.
    for (const int u : successors) higher += u != v && rank[v] < rank[u];
    placed[higher] = v;
  }
  return placed;
}

TEST(PolicyOnBenchmarks, ClosureEndsAndOrderedSuccessors) {
  SRCPSP_SKIP_WITHOUT_DATASETS();
  for (const PrintedPolicy& c : printedPolicies) {
    const Project project = testing::readProjectFile(projectPath(c.dataset, c.projectNumber));
    ASSERT_GT(project.activityCount, 0);
    const auto policy = testing::drawPolicy(project, c.switchingParameter, c.pairParameter);
    const int n = project.activityCount;
    // Nothing precedes the start activity, and all n - 1 others precede the end, directly or
    // through a chain. A closure that misses a link on the way to the end comes out short here.
    EXPECT_TRUE(policy->relations.transitivePredecessors[0].empty());
    EXPECT_EQ(policy->relations.transitivePredecessors[n - 1].size(),
              static_cast<std::size_t>(n - 1));
    for (int i = 0; i < n; ++i) {
      const auto successors = successorsOf(project, i);
      // orderedSuccessors is one flat list laid out with the project's own offsets, so activity
      // i's part begins at successorStart[i] and is as long as its successor list. Ordering may
      // move entries within that part but not across its borders.
      const auto first = policy->policy.orderedSuccessors.begin() + project.successorStart[i];
      EXPECT_EQ(
          std::vector<int>(first, first + successors.size()),
          placedByCounting({successors.begin(), successors.end()}, policy->policy.priorityRank))
          << "activity " << i << " of project " << c.projectNumber;
    }
  }
}

}  // namespace
}  // namespace srcpsp
