/*
 * Checks the evaluation report character by character, including blank lines and the missing
 * newline at the end. The first two tests print hand-made results, so layout, rounding and
 * division by zero are checked without generating any states. The last test builds a policy and a
 * store, generates the states and prints the report to the stream that already holds the progress
 * marks.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "evaluation/evaluation_report.h"
#include "tests/evaluation_fixture.h"

namespace srcpsp {
namespace {

using namespace srcpsp::testing;

std::string reportText(const Project& project, const EvaluationResult& result) {
  std::ostringstream out;
  printEvaluationReport(out, project, result);
  return out.str();
}

// What a fresh stream prints for a value computed at run time.
std::string printed(double value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

TEST(EvaluationReport, LayoutAndDefaultNumberFormat) {
  struct Case {
    const char* name;
    std::vector<double> availability, remaining;
    double probability, time;
    std::string text;
  };
  // Numbers appear with six significant digits, so 0.99999999 prints as 1. The weighted makespan
  // is time divided by probability: 0.0001234567 / 0.5 = 0.0002469134, printed as 0.000246913.
  const Case cases[] = {
      {"two resources, long and large values",
       {12, 1e7},
       {12.3456789, 0},
       0.99999999,
       69.046312345,
       "\n"
       "\nRX (0) AVAILABILITY (12) REMAIN (12.3457)"
       "\nRX (1) AVAILABILITY (1e+07) REMAIN (0)"
       "\n"
       "\nPROBABILITY MASS : 1"
       "\nMAKESPAN         : 69.0463"
       "\nWEIGHTED MAKESPAN: 69.0463"},
      {"no resources: two empty lines",
       {},
       {},
       0.5,
       0.0001234567,
       "\n\n"
       "\nPROBABILITY MASS : 0.5"
       "\nMAKESPAN         : 0.000123457"
       "\nWEIGHTED MAKESPAN: 0.000246913"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Project project;
    project.resourceCount = static_cast<int>(c.availability.size());
    project.availability = c.availability;
    EXPECT_EQ(reportText(project, {c.remaining, c.probability, c.time}), c.text);
  }
}

TEST(EvaluationReport, ZeroProbabilityPrintsTheStreamsInfinityOrNan) {
  Project project;
  project.resourceCount = 1;
  project.availability = {3};
  // Volatile keeps the compiler from folding the divisions, so the expected text comes from
  // run-time values; how a NaN prints, sign included, can depend on how it was produced.
  volatile double zero = 0.0, time = 2.0;
  const std::string nan = printed(zero / zero), infinity = printed(time / zero);
  EXPECT_EQ(reportText(project, {{3}, 0.0, 0.0}),
            "\n\nRX (0) AVAILABILITY (3) REMAIN (3)\n\nPROBABILITY MASS : 0\nMAKESPAN         : 0"
            "\nWEIGHTED MAKESPAN: " +
                nan);
  EXPECT_EQ(reportText(project, {{3}, 0.0, 2.0}),
            "\n\nRX (0) AVAILABILITY (3) REMAIN (3)\n\nPROBABILITY MASS : 0\nMAKESPAN         : 2"
            "\nWEIGHTED MAKESPAN: " +
                infinity);
}

TEST(EvaluationReport, FollowsTheProgressLine) {
  struct Case {
    const char* name;
    Project project;
    std::string text;
  };
  // In the first case both activities run at once with mean duration 1: the first completion takes
  // 1/2 on average, the other 1 more, hence 1.5. In the second, activity 1 needs 2 units of a
  // resource that has 1, so generation ends after the first mark with probability 0.
  const Case cases[] = {
      {"two parallel activities",
       projectOf({2}, {{0, {0}, {1, 2}}, {1, {1}, {3}}, {1, {1}, {3}}, {0, {0}, {}}}),
       "[1][2][3][4]\n\nRX (0) AVAILABILITY (2) REMAIN (2)\n\nPROBABILITY MASS : 1"
       "\nMAKESPAN         : 1.5\nWEIGHTED MAKESPAN: 1.5"},
      {"nothing can start",
       projectOf({1, 5}, {{0, {0, 0}, {1}}, {1, {2, 0}, {2}}, {0, {0, 0}, {}}}),
       "[1]\n\nRX (0) AVAILABILITY (1) REMAIN (1)\nRX (1) AVAILABILITY (5) REMAIN (5)"
       "\n\nPROBABILITY MASS : 0\nMAKESPAN         : 0\nWEIGHTED MAKESPAN: "},
  };
  volatile double zero = 0.0;
  const std::string nan = printed(zero / zero);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto policy = policyInIndexOrder(c.project);
    auto store = storeFor(*policy, dialogueMaxStates);
    // One stream takes both outputs, marks first; the report's leading newline ends the progress
    // line.
    std::ostringstream out;
    const Generation generation = generateStates(*store, policy->tables, &out);
    printEvaluationReport(out, policy->project, generation.reported);
    // A trailing space marks an expected text whose last value, the NaN, is still to be appended.
    const bool stuck = c.text.back() == ' ';
    EXPECT_EQ(out.str(), c.text + (stuck ? nan : ""));
  }
}

}  // namespace
}  // namespace srcpsp
