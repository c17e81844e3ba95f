#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "project/project_parameters.h"
#include "tests/policy_fixture.h"
#include "tests/test_support.h"

// Network complexity and resource strength: hand-made projects worked out
// apart, and the classes of the J30 set.

namespace srcpsp {
namespace {

using testing::projectOf;

TEST(ProjectParameters, HandMadeProject) {
  // Links 0-1, 0-2, 1-3 (listed twice), 2-3: 4 links, 4 activities.
  // Earliest starts: 1 and 2 at 0 (3 and 2 long). Resource 0: 1 needs 2, 2
  // needs 3: peak 5, largest 3, availability 4: (4-3)/(5-3) = 0.5. Resource
  // 1: only 1 needs it (1 of 1): peak = largest, 1. Resource 2: 2 needs 2 of
  // 1: neither formula holds.
  const Project project = projectOf(
      {4, 1, 1},
      {{0, {0, 0, 0}, {1, 2}}, {3, {2, 1, 0}, {3, 3}}, {2, {3, 0, 2}, {3}}, {0, {0, 0, 0}, {}}});
  EXPECT_EQ(networkComplexity(project), 1.0);
  const std::vector<double> strength = resourceStrengths(project);
  ASSERT_EQ(strength.size(), 3u);
  EXPECT_EQ(strength[0], 0.5);
  EXPECT_EQ(strength[1], 1.0);
  EXPECT_TRUE(std::isnan(strength[2]));
}

TEST(ProjectParameters, SequencedActivitiesAndCycles) {
  // 1 then 2, each needing 2 of 3: the earliest-start schedule peaks at 2.
  const Project chain = projectOf({3}, {{0, {0}, {1}}, {1, {2}, {2}}, {1, {2}, {3}}, {0, {0}, {}}});
  EXPECT_EQ(resourceStrengths(chain), std::vector<double>{1.0});
  EXPECT_EQ(networkComplexity(chain), 0.75);
  const Project cycle =
      projectOf({1}, {{0, {0}, {1}}, {1, {1}, {2}}, {1, {1}, {1, 3}}, {0, {0}, {}}});
  EXPECT_TRUE(std::isnan(resourceStrengths(cycle)[0]));
}

// PSPLIB's J30 classes: projects 1-160, 161-320, 321-480 have network
// complexity 1.5, 1.8 and 2.1 (48, 58, 68 links over 32 activities); in each
// run of 40 projects the resource strength steps 0.2, 0.5, 0.7, 1.0 every 10
// projects. The strength of one project scatters about its class (0.16 to
// 0.61 in class 0.2), the mean over its 10 projects lies within 0.16 of it
// (within 0.08 but for three classes of the sparsest resource use), and the
// means rise through each run of four.
TEST(ProjectParameters, ClassesOfTheJ30Set) {
  SRCPSP_SKIP_WITHOUT_DATASETS();
  const double complexity[] = {1.5, 1.8125, 2.125};
  const double strength[] = {0.2, 0.5, 0.7, 1.0};
  double previous = 0.0;
  for (int group = 0; group < 48; ++group) {
    double sum = 0.0;
    for (int k = 10 * group + 1; k <= 10 * group + 10; ++k) {
      const std::string name = "J30_" + std::to_string(k) + ".RCP";
      const Project project =
          testing::readProjectFile(testing::datasetsDir() + "/PROJECTS_J30/" + name);
      ASSERT_EQ(project.activityCount, 32) << name;
      EXPECT_EQ(networkComplexity(project), complexity[group / 16]) << name;
      const std::vector<double> rs = resourceStrengths(project);
      sum += std::accumulate(rs.begin(), rs.end(), 0.0) / rs.size();
    }
    const std::string projects =
        "projects " + std::to_string(10 * group + 1) + " to " + std::to_string(10 * group + 10);
    const double level = strength[group % 4], mean = sum / 10;
    EXPECT_NEAR(mean, level, level == 1.0 ? 0.0 : 0.16) << projects;
    EXPECT_TRUE(group % 4 == 0 || mean > previous) << projects;
    previous = mean;
  }
}

}  // namespace
}  // namespace srcpsp
