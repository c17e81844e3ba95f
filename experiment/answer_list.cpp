/*
 * Turns a comma list of numbers and ranges into doubles, returning a message at the first problem.
 * Each item goes through addItem, which reads a single number directly or hands a range to
 * addRange. Ranges are stepped in whole numbers at a common decimal scale, and each step is
 * written out as text and read by the same rule as a single number, so no rounding error builds
 * up. Repeats are looked for once the whole list is read.
 */
#include "experiment/answer_list.h"

#include <algorithm>
#include <cstdint>

#include "experiment/number_format.h"
#include "project/number_text.h"

namespace srcpsp {
namespace {

constexpr std::size_t longestAnswer = 255;  // as the dialogue keeps a typed token
constexpr int mostFractionDigits = 15;

std::string quoted(std::string_view text) { return quotedToken(text); }

// The dialogue's answer rule.
bool readAnswer(std::string_view token, double& value) {
  return token.size() <= longestAnswer && parseDecimalNumber(token, value) == NumberText::valid &&
         value >= 0.0 && value <= 1.0;
}

// A plain decimal as digits and a count of fraction digits: "0.25" is 25, 2.
struct Decimal {
  std::uint64_t digits = 0;
  int scale = 0;
};

// Splits at the point and gathers both parts into one integer. One leading plus is skipped, and
// either part may be empty but not both: ".5" gives 5 with scale 1, while "." is refused.
bool readDecimal(std::string_view text, Decimal& decimal) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  const std::size_t point = text.find('.');
  std::string_view whole = text.substr(0, point);
  while (whole.size() > 1 && whole[0] == '0') whole.remove_prefix(1);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  if (whole.empty() && fraction.empty()) return false;
  std::string_view all[] = {whole, fraction};
  decimal = Decimal{0, static_cast<int>(fraction.size())};
  // Leading zeros are already gone, so at most 3 + 15 = 18 digits remain, which fit in 64 bits.
  if (decimal.scale > mostFractionDigits || whole.size() > 3) return false;
  for (const std::string_view part : all)
    for (const char c : part) {
      if (c < '0' || c > '9') return false;
      decimal.digits = decimal.digits * 10 + static_cast<std::uint64_t>(c - '0');
    }
  return true;
}

// Expects a scale no smaller than the decimal's own: 0.5 (5, scale 1) becomes 50 at scale 2.
std::uint64_t scaledTo(const Decimal& decimal, int scale) {
  std::uint64_t digits = decimal.digits;
  for (int s = decimal.scale; s < scale; ++s) digits *= 10;
  return digits;
}

// The decimal text of digits / 10^scale, e.g. 25, 2 -> "0.25".
std::string decimalText(std::uint64_t digits, int scale) {
  std::string text = std::to_string(digits);
  if (scale == 0) return text;
  // Pads so that a digit stands before the point: 5 with scale 2 becomes "005", then "0.05".
  if (static_cast<int>(text.size()) <= scale)
    text.insert(0, static_cast<std::size_t>(scale + 1) - text.size(), '0');
  text.insert(text.size() - static_cast<std::size_t>(scale), 1, '.');
  return text;
}

std::string addRange(std::string_view item, std::vector<double>& values) {
  const std::size_t first = item.find(':'), second = item.find(':', first + 1);
  if (second == std::string_view::npos || item.find(':', second + 1) != std::string_view::npos)
    return "expected a range FROM:TO:STEP, found " + quoted(item);
  const std::string_view parts[] = {
      item.substr(0, first), item.substr(first + 1, second - first - 1), item.substr(second + 1)};
  Decimal from, to, step;
  Decimal* decimals[] = {&from, &to, &step};
  double ignored = 0.0;
  // Start and end must also pass the answer rule, but the step need not: 0:1:5 is accepted and
  // gives just 0.
  for (int p = 0; p < 3; ++p)
    if (!readDecimal(parts[p], *decimals[p]) || (p < 2 && !readAnswer(parts[p], ignored)))
      return "expected " + std::string(p < 2 ? "a plain decimal from 0 to 1" : "a plain decimal") +
             " as the " +
             (p == 0   ? "start"
              : p == 1 ? "end"
                       : "step") +
             " of the range " + quoted(item) + ", found " + quoted(parts[p]);
  // The finest of the three scales makes all of them whole numbers: 0:1:0.25 becomes 0, 100 and
  // 25.
  const int scale = std::max({from.scale, to.scale, step.scale});
  const std::uint64_t low = scaledTo(from, scale), high = scaledTo(to, scale),
                      stride = scaledTo(step, scale);
  if (stride == 0) return "the step of the range " + quoted(item) + " is 0";
  if (high < low) return "the range " + quoted(item) + " ends below its start";
  // The quotient is one less than the number of values, hence >=. Testing before the loop means an
  // oversized range adds nothing.
  if ((high - low) / stride >= static_cast<std::uint64_t>(maxAnswerValues))
    return "the range " + quoted(item) + " gives more than " + std::to_string(maxAnswerValues) +
           " values";
  // The end is included only when a step lands on it: 0.25:0.8:0.25 runs 25, 50, 75 and stops
  // before 100.
  for (std::uint64_t at = low; at <= high; at += stride) {
    double value = 0.0;
    readAnswer(decimalText(at, scale), value);
    values.push_back(value);
  }
  return {};
}

std::string addItem(std::string_view item, std::vector<double>& values) {
  if (item.find(':') != std::string_view::npos) return addRange(item, values);
  double value = 0.0;
  if (!readAnswer(item, value))
    return "expected a number from 0 to 1, found " + (item.empty() ? "nothing" : quoted(item));
  values.push_back(value);
  return {};
}

std::string firstRepeat(const std::vector<double>& values) {
  // Sorting a copy brings equal values together and keeps the caller's order. Doubles are
  // compared, not spellings, so 0.5 and 0.50 count as a repeat, as do overlapping ranges.
  std::vector<double> sorted = values;
  std::sort(sorted.begin(), sorted.end());
  const auto repeat = std::adjacent_find(sorted.begin(), sorted.end());
  if (repeat == sorted.end()) return {};
  return "the value " + shortestText(*repeat) + " appears twice";
}

}  // namespace

std::string parseAnswerList(std::string_view text, std::vector<double>& values) {
  values.clear();
  if (text.empty()) return "expected a comma list of numbers from 0 to 1, found nothing";
  for (std::size_t at = 0;;) {
    const std::size_t comma = text.find(',', at);
    // Without a further comma the length is huge and substr cuts it to the rest of the text. A
    // trailing comma therefore yields an empty last item, which addItem refuses.
    const std::string problem = addItem(text.substr(at, comma - at), values);
    // Values from earlier items stay in the vector on failure, so it is meaningful only when the
    // result is empty.
    if (!problem.empty()) return problem;
    // Each range is limited by itself; this limits their sum, checked per item so the vector
    // cannot grow far past the limit.
    if (static_cast<int>(values.size()) > maxAnswerValues)
      return "the list gives more than " + std::to_string(maxAnswerValues) + " values";
    if (comma == std::string_view::npos) break;
    at = comma + 1;
  }
  return firstRepeat(values);
}

}  // namespace srcpsp
