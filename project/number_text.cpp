/*
 * Turns a whole token into a number in two stages: a check of its spelling settles what counts as
 * a number, then std::from_chars converts it without regard to the locale. The check is needed
 * because from_chars by itself would take "inf" and "nan" as doubles. The output argument is
 * written only on success, so a refused token leaves the caller's value as it was.
 */
#include "project/number_text.h"

#include <cctype>
#include <charconv>
#include <system_error>

namespace srcpsp {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view::size_type skipDigits(std::string_view text, std::string_view::size_type at) {
  while (at < text.size() && isDigit(text[at])) ++at;
  return at;
}

std::string_view withoutPlus(std::string_view token) {
  if (!token.empty() && token[0] == '+') token.remove_prefix(1);
  return token;
}

// Decimal grammar: [sign] (digits [. digits*] | . digits) [(e|E) [sign] digits]
bool isDecimalGrammar(std::string_view t) {
  // For "1.5e3" the three scans end at 1, 3 and 5, and 5 is the size, so it passes. "." fails for
  // want of a digit, "1e" for its empty exponent.
  std::string_view::size_type at = 0;
  if (at < t.size() && (t[at] == '+' || t[at] == '-')) ++at;
  const auto intEnd = skipDigits(t, at);
  bool digits = intEnd > at;
  at = intEnd;
  if (at < t.size() && t[at] == '.') {
    const auto fracEnd = skipDigits(t, at + 1);
    digits = digits || fracEnd > at + 1;
    at = fracEnd;
  }
  if (!digits) return false;
  if (at < t.size() && (t[at] == 'e' || t[at] == 'E')) {
    ++at;
    if (at < t.size() && (t[at] == '+' || t[at] == '-')) ++at;
    const auto expEnd = skipDigits(t, at);
    if (expEnd == at) return false;
    at = expEnd;
  }
  return at == t.size();
}

}  // namespace

NumberText parseWholeNumber(std::string_view token, int& value) {
  std::string_view body = withoutPlus(token);
  std::string_view digits = token;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
  // Without this test "+-5" would lose its plus and convert as -5.
  if (digits.empty() || skipDigits(digits, 0) != digits.size()) return NumberText::notNumber;
  int parsed = 0;
  const auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), parsed);
  if (error == std::errc::result_out_of_range) return NumberText::outOfRange;
  if (error != std::errc() || end != body.data() + body.size()) return NumberText::notNumber;
  value = parsed;
  return NumberText::valid;
}

NumberText parseDecimalNumber(std::string_view token, double& value) {
  if (!isDecimalGrammar(token)) return NumberText::notNumber;
  // from_chars reads a leading minus but refuses a plus, so only the plus is taken off.
  std::string_view body = withoutPlus(token);
  double parsed = 0.0;
  const auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), parsed);
  // Magnitudes beyond a double, or so small that they would read as zero.
  if (error == std::errc::result_out_of_range) return NumberText::outOfRange;
  if (error != std::errc() || end != body.data() + body.size()) return NumberText::notNumber;
  value = parsed;
  return NumberText::valid;
}

std::string quotedToken(std::string_view token) {
  constexpr std::string_view::size_type longest = 24;
  std::string_view::size_type length = 0;
  // The cast keeps bytes above 127 from reaching std::isprint as negative values, for which its
  // behaviour is undefined.
  while (length < token.size() && length < longest &&
         std::isprint(static_cast<unsigned char>(token[length])))
    ++length;
  std::string text(1, '"');
  text.append(token.substr(0, length));
  text.append(length < token.size() ? "...\"" : "\"");
  return text;
}

}  // namespace srcpsp
