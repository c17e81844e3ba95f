#pragma once

#include <Random123/philox.h>

#include <cstdint>
#include <string_view>

namespace srcpsp {

// Reproducible independent streams for the policies drawn beyond the
// dialogue's, from the counter-based generator Philox4x32-10 (Random123):
// one call maps a 128-bit counter and a 64-bit key to four 32-bit words.
// Each policy has its own key (streamKey); its counters fall into spaces by
// their last word:
//   {block lo, block hi, 0, 0}       the policy's draws (list and pairs),
//                                    four words a block, 15 bits each;
//   {block, run lo, run hi, 1}       the durations of simulated run `run`,
//                                    two 53-bit uniforms a block.
// So a run's durations follow from the key and the run's number alone,
// whoever simulates it and in whatever order.
struct StreamKey {
  std::uint32_t words[2] = {0, 0};
};

// FNV-1a over the seed, the file's name and the bits of both answers and
// the policy number, finished by the SplitMix64 mix.
StreamKey streamKey(std::uint64_t seed, std::string_view fileName, double switchingParameter,
                    double pairParameter, int policy);

inline r123::Philox4x32::ctr_type philoxBlock(const StreamKey& key, std::uint32_t c0,
                                              std::uint32_t c1, std::uint32_t c2,
                                              std::uint32_t c3) {
  const r123::Philox4x32::ctr_type counter = {{c0, c1, c2, c3}};
  const r123::Philox4x32::key_type k = {{key.words[0], key.words[1]}};
  return r123::Philox4x32()(counter, k);
}

// A policy's draws, each from 0 to 32767 as the dialogue's source gives
// them: the top 15 bits of the next word of the stream.
struct StreamSource {
  StreamKey key;
  std::uint64_t block = 0;  // the next block to compute
  std::uint32_t words[4] = {0, 0, 0, 0};
  int used = 4;  // words of the current block taken
};

// The next whole word of the stream.
inline std::uint32_t nextStreamWord(StreamSource& source) {
  if (source.used == 4) {
    const auto words = philoxBlock(source.key, static_cast<std::uint32_t>(source.block),
                                   static_cast<std::uint32_t>(source.block >> 32), 0, 0);
    for (int w = 0; w < 4; ++w) source.words[w] = words[w];
    ++source.block;
    source.used = 0;
  }
  return source.words[source.used++];
}

inline int drawRandom(StreamSource& source) {
  return static_cast<int>(nextStreamWord(source) >> 17);
}

// The uniforms of run `run` in [0, 1) with 53 bits, 2*block and 2*block+1.
inline void runUniforms(const StreamKey& key, std::uint64_t run, std::uint32_t block,
                        double uniform[2]) {
  const auto w = philoxBlock(key, block, static_cast<std::uint32_t>(run),
                             static_cast<std::uint32_t>(run >> 32), 1);
  const std::uint64_t first = (std::uint64_t{w[0]} << 32 | w[1]) >> 11;
  const std::uint64_t second = (std::uint64_t{w[2]} << 32 | w[3]) >> 11;
  uniform[0] = static_cast<double>(first) * 0x1p-53;
  uniform[1] = static_cast<double>(second) * 0x1p-53;
}

}  // namespace srcpsp
