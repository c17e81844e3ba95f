/*
 * Orders two texts by walking both in step, digit runs as numbers and other characters as bytes.
 * No run is converted to an integer, so long ones cannot overflow.
 */
#include "experiment/natural_order.h"

namespace srcpsp {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::size_t digitRunEnd(std::string_view text, std::size_t at) {
  while (at < text.size() && isDigit(text[at])) ++at;
  return at;
}

// The last digit stays, so 000 becomes 0 and not an empty run.
std::string_view withoutLeadingZeros(std::string_view run) {
  while (run.size() > 1 && run[0] == '0') run.remove_prefix(1);
  return run;
}

// Two digit runs as numbers: the longer without leading zeros is larger,
// equal lengths compare digit by digit.
int compareNumbers(std::string_view a, std::string_view b) {
  const std::string_view x = withoutLeadingZeros(a), y = withoutLeadingZeros(b);
  if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
  return x.compare(y);
}

int sign(int value) { return (value > 0) - (value < 0); }

}  // namespace

int compareNaturally(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  int zerosTieBreak = 0;  // the first difference in leading zeros
  while (i < a.size() && j < b.size()) {
    if (isDigit(a[i]) && isDigit(b[j])) {
      const std::size_t endA = digitRunEnd(a, i), endB = digitRunEnd(b, j);
      const std::string_view runA = a.substr(i, endA - i), runB = b.substr(j, endB - j);
      if (const int order = compareNumbers(runA, runB)) return order;
      // Only remembered, since a later difference outweighs it: a01b1 comes before a1b2, but a01
      // after a1.
      if (zerosTieBreak == 0 && runA.size() != runB.size())
        zerosTieBreak = runA.size() < runB.size() ? -1 : 1;
      i = endA, j = endB;
      continue;
    }
    // Compared unsigned, so bytes above 127 follow ASCII even where char is signed.
    if (a[i] != b[j])
      return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]) ? -1 : 1;
    ++i, ++j;
  }
  // The text that ends first comes first, whatever the zeros said.
  if (i < a.size() || j < b.size()) return i < a.size() ? 1 : -1;
  return sign(zerosTieBreak);
}

}  // namespace srcpsp
