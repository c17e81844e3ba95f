#pragma once

#include <cstdint>

#include "policy/stream_source.h"

namespace srcpsp {

// The shared words of run `run` of the stream of key, those the
// exponential's uniforms come from: block b, counters {b, run lo, run hi, 1},
// gives words 2b, (w0 << 32 | w1), and 2b + 1, (w2 << 32 | w3). Writes the
// words of blocks 0 to blocks - 1 (2 * blocks of them) to words, eight or four
// blocks at a time in the lanes of AVX2 or SSE2 where the processor has
// them, with the bits of philoxBlock.
void runWords(const StreamKey& key, std::uint64_t run, int blocks, std::uint64_t* words);

}  // namespace srcpsp
