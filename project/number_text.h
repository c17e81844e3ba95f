#pragma once

#include <string_view>

namespace srcpsp {

// A token converted as formatted extraction does, but only when the whole
// token is a number: "7abc" or "0,5" are not numbers.
enum class NumberText { valid, notNumber, outOfRange };

// Optional sign and decimal digits, within the signed 32-bit range.
NumberText parseWholeNumber(std::string_view token, int& value);

// Optional sign, digits with an optional fraction, optional exponent; finite.
NumberText parseDecimalNumber(std::string_view token, double& value);

// The token made safe to quote in a one-line message.
std::string_view::size_type quotableLength(std::string_view token);

}  // namespace srcpsp
