#pragma once

#include <charconv>
#include <string>

namespace srcpsp {

// The shortest decimal text that reads back to the same double.
inline std::string shortestText(double value) {
  char digits[32];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  return std::string(digits, result.ptr);
}

}  // namespace srcpsp
