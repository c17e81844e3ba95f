#pragma once

#include <cstdint>

#include "policy/random_source.h"
#include "policy/stream_source.h"

namespace srcpsp {

// Where the durations of the simulated runs come from.
//   dialogue: the dialogue's source; run r takes the n-2 draws that begin
//     r*(n-2) draws after dialogueStart, for activities 1 to n-2 in order,
//     each -ln(1 - draw * 2^-15) / rate (negativeLogTable).
//   stream: activity i of run r takes uniform i-1 of the run
//     (runUniforms(key, r, (i-1)/2, ...)), as -ln(1 - u) / rate in full
//     precision. A run's durations follow from key and r alone.
enum class DurationKind : std::uint8_t { dialogue, stream };

struct DurationSource {
  DurationKind kind = DurationKind::dialogue;
  RandomSource dialogueStart;  // dialogue: at the first draw of run 0
  StreamKey key;               // stream
};

inline DurationSource dialogueDurations(RandomSource start) {
  return DurationSource{DurationKind::dialogue, start, {}};
}

inline DurationSource streamDurations(StreamKey key) {
  return DurationSource{DurationKind::stream, {}, key};
}

}  // namespace srcpsp
