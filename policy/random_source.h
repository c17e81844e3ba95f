#pragma once

#include <cstdint>

namespace srcpsp {

// The run's one random source: the classic 32-bit linear congruential rand,
// never seeded (state 1), draws from 0 to 32767.
struct RandomSource {
  std::uint32_t state = 1;
};

inline constexpr std::uint32_t randomMultiplier = 214013u;
inline constexpr std::uint32_t randomIncrement = 2531011u;

inline int drawRandom(RandomSource& source) {
  source.state = source.state * randomMultiplier + randomIncrement;
  return static_cast<int>((source.state >> 16) & 0x7FFFu);
}

// A draw as a threshold value in [0, 1], 1.0 included.
inline double thresholdValue(int draw) { return draw / 32767.0; }

// A draw as a fraction in [0, 1), 1.0 excluded: positions and samples.
inline double fractionValue(int draw) { return draw * 0x1p-15; }

// Advances the source as draws many draws would, in O(log draws).
void skipDraws(RandomSource& source, std::uint64_t draws);

}  // namespace srcpsp
