#pragma once

#include <cstdint>

namespace srcpsp {

// Small counts of up to 64 activities at once, as bit planes: bit p of
// plane i is bit i of the count of the activity at position p. Up to
// slicedPlanes planes, so counts up to 15.
inline constexpr int slicedPlanes = 4;

// Subtracts 1 from the count of every member, plane by plane with the
// borrow, and returns the positions whose count is still above 0. A
// member's count must be above 0.
template <int Planes>
std::uint64_t countDown(std::uint64_t* planes, std::uint64_t members) {  // planes: [0, Planes)
  std::uint64_t borrow = members, above = 0;
  for (int i = 0; i < Planes; ++i) {
    const std::uint64_t plane = planes[i];
    planes[i] = plane ^ borrow;
    borrow &= ~plane;
    above |= planes[i];
  }
  return above;
}

}  // namespace srcpsp
