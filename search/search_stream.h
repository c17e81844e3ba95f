#pragma once

#include <cassert>
#include <cstdint>
#include <string_view>

#include "policy/stream_source.h"

namespace srcpsp {

// The search's random decisions come from Philox4x32-10 streams keyed as
// the batch's policy streams are (streamKey), with the answers -1 and -1,
// which no batch row has, and a number per use;
// the best policy's final simulation has a stream of its own, so that its
// runs are new to the search.
enum class SearchStreamUse { moves = 1, fitnessDurations = 2, bestDurations = 3 };

StreamKey searchStreamKey(std::uint64_t seed, std::string_view fileName, SearchStreamUse use);

// The durations of the genetic method's block of runs b > 0: the answers -1
// and -2, the block's number for the policy's.
StreamKey fitnessBlockKey(std::uint64_t seed, std::string_view fileName, int block);

// The moves' draws: the whole words of the stream of their key, as a
// policy's stream gives them (counters {block lo, block hi, 0, 0}).
using SearchStream = StreamSource;

// A whole number from 0 to bound - 1, each equally likely (the multiply and
// shift, words that would favour some numbers drawn again).
inline int drawBelow(SearchStream& s, int bound) {
  assert(bound > 0);
  const std::uint32_t range = static_cast<std::uint32_t>(bound);
  const std::uint32_t threshold = (0u - range) % range;
  for (;;) {
    const std::uint64_t product = std::uint64_t{nextStreamWord(s)} * range;
    if (static_cast<std::uint32_t>(product) >= threshold) return static_cast<int>(product >> 32);
  }
}

}  // namespace srcpsp
