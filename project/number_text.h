#pragma once

#include <string>
#include <string_view>

namespace srcpsp {

// A token converted as formatted extraction does, but only when the whole
// token is a number: "7abc" or "0,5" are not numbers.
enum class NumberText { valid, notNumber, outOfRange };

// Optional sign and decimal digits, within the signed 32-bit range.
NumberText parseWholeNumber(std::string_view token, int& value);

// Optional sign, digits with an optional fraction, optional exponent; finite.
NumberText parseDecimalNumber(std::string_view token, double& value);

// The characters that separate tokens, in project files and typed answers.
inline bool isBlank(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The token in double quotes for a one-line message: its printable start,
// at most 24 characters, with "..." where it was cut.
std::string quotedToken(std::string_view token);

}  // namespace srcpsp
