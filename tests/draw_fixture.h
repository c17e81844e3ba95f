#pragma once

// The draws a source state leads to, computed apart from RandomSource (the
// 32-bit step a*x+c and bits 16 to 30 of the result), so that the tests can
// state the draws their fixtures consume.

#include <cstdint>
#include <vector>

#include "policy/random_source.h"

namespace srcpsp::testing {

inline std::vector<int> drawsFrom(std::uint32_t state, int count) {
  std::vector<int> draws;
  std::uint64_t x = state;
  for (int d = 0; d < count; ++d) {
    x = (x * 214013u + 2531011u) % (1ull << 32);
    draws.push_back(static_cast<int>(x >> 16) % 32768);
  }
  return draws;
}

// The source after count more draws.
inline RandomSource afterDraws(RandomSource source, int count) {
  for (int d = 0; d < count; ++d) drawRandom(source);
  return source;
}

}  // namespace srcpsp::testing
