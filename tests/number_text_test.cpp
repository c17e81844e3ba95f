/*
 * Checks the whole number and decimal readers against tables of tokens, each with the expected
 * verdict and, for valid tokens, the expected value. A token must be a number from end to end, so
 * trailing letters, a lone sign or an empty token are refused.
 */
#include <gtest/gtest.h>

#include "project/number_text.h"

namespace srcpsp {
namespace {

TEST(NumberText, WholeNumbers) {
  struct Case {
    const char* token;
    NumberText read;
    int value;
  };
  // The limits of int are the last valid values. The lowest is written as -2147483647 - 1 because
  // 2147483648 does not fit an int before the minus applies.
  const Case cases[] = {
      {"0", NumberText::valid, 0},
      {"+7", NumberText::valid, 7},
      {"-3", NumberText::valid, -3},
      {"007", NumberText::valid, 7},
      {"2147483647", NumberText::valid, 2147483647},
      {"-2147483648", NumberText::valid, -2147483647 - 1},
      {"2147483648", NumberText::outOfRange, 0},
      {"99999999999", NumberText::outOfRange, 0},
      {"7abc", NumberText::notNumber, 0},
      {"2.0", NumberText::notNumber, 0},
      {"", NumberText::notNumber, 0},
      {"-", NumberText::notNumber, 0},
      {"+-1", NumberText::notNumber, 0},
      {"0x10", NumberText::notNumber, 0},
  };
  for (const Case& c : cases) {
    int value = 0;
    EXPECT_EQ(parseWholeNumber(c.token, value), c.read) << c.token;
    // The 0 in the other rows is filler: what a failed read leaves in value is not checked.
    if (c.read == NumberText::valid) {
      EXPECT_EQ(value, c.value) << c.token;
    }
  }
}

TEST(NumberText, DecimalNumbers) {
  struct Case {
    const char* token;
    NumberText read;
    double value;
  };
  // Both ends of the double range count as out of range: 1e400 is too large, 1e-400 too small.
  const Case cases[] = {
      {"8", NumberText::valid, 8.0},        {"2.5", NumberText::valid, 2.5},
      {".5", NumberText::valid, 0.5},       {"5.", NumberText::valid, 5.0},
      {"+0.25", NumberText::valid, 0.25},   {"-1e-3", NumberText::valid, -0.001},
      {"1E2", NumberText::valid, 100.0},    {"0.1", NumberText::valid, 0.1},
      {"1e400", NumberText::outOfRange, 0}, {"1e-400", NumberText::outOfRange, 0},
      {"nan", NumberText::notNumber, 0},    {"inf", NumberText::notNumber, 0},
      {"0,5", NumberText::notNumber, 0},    {"1e", NumberText::notNumber, 0},
      {".", NumberText::notNumber, 0},      {"0x1p3", NumberText::notNumber, 0},
      {"", NumberText::notNumber, 0},       {"1.5.2", NumberText::notNumber, 0},
  };
  for (const Case& c : cases) {
    double value = 0;
    EXPECT_EQ(parseDecimalNumber(c.token, value), c.read) << c.token;
    if (c.read == NumberText::valid) {
      // Exact equality on purpose: 0.1 must read as the same double as the literal.
      EXPECT_EQ(value, c.value) << c.token;
    }
  }
}

}  // namespace
}  // namespace srcpsp
