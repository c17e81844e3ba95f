#pragma once

#include <string_view>

namespace srcpsp {

// Names compared with every run of decimal digits taken as a number:
// "J30_2" before "J30_10". Equal numbers written with more leading zeros
// come later, and other characters compare as bytes, so the order is total.
// Negative, zero or positive as a comes before, with or after b.
int compareNaturally(std::string_view a, std::string_view b);

inline bool naturallyBefore(std::string_view a, std::string_view b) {
  return compareNaturally(a, b) < 0;
}

}  // namespace srcpsp
