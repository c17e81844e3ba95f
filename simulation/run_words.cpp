#include "simulation/run_words.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace srcpsp {
namespace {

void scalarBlock(const StreamKey& key, std::uint64_t run, int b, std::uint64_t* words) {
  const auto w = philoxBlock(key, static_cast<std::uint32_t>(b), static_cast<std::uint32_t>(run),
                             static_cast<std::uint32_t>(run >> 32), 1);
  words[0] = std::uint64_t{w[0]} << 32 | w[1];
  words[1] = std::uint64_t{w[2]} << 32 | w[3];
}

#if defined(__SSE2__)
// The low and high halves of the products of the four lanes of x by m.
void multiplyLanes(__m128i x, __m128i m, __m128i& low, __m128i& high) {
  const __m128i even = _mm_mul_epu32(x, m);
  const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(x, 32), m);
  constexpr int lows = _MM_SHUFFLE(0, 0, 2, 0), highs = _MM_SHUFFLE(0, 0, 3, 1);
  low = _mm_unpacklo_epi32(_mm_shuffle_epi32(even, lows), _mm_shuffle_epi32(odd, lows));
  high = _mm_unpacklo_epi32(_mm_shuffle_epi32(even, highs), _mm_shuffle_epi32(odd, highs));
}

// Philox4x32-10 of blocks b to b + 3, word j of each in lane j of c[j].
void fourBlocks(const StreamKey& key, std::uint64_t run, int b, std::uint64_t* words) {
  __m128i c[4] = {_mm_setr_epi32(b, b + 1, b + 2, b + 3),
                  _mm_set1_epi32(static_cast<int>(static_cast<std::uint32_t>(run))),
                  _mm_set1_epi32(static_cast<int>(static_cast<std::uint32_t>(run >> 32))),
                  _mm_set1_epi32(1)};
  const __m128i m0 = _mm_set1_epi32(static_cast<int>(0xD2511F53u));
  const __m128i m1 = _mm_set1_epi32(static_cast<int>(0xCD9E8D57u));
  std::uint32_t k0 = key.words[0], k1 = key.words[1];
  for (int round = 0; round < 10; ++round) {
    __m128i low0, high0, low1, high1;
    multiplyLanes(c[0], m0, low0, high0);
    multiplyLanes(c[2], m1, low1, high1);
    const __m128i key0 = _mm_set1_epi32(static_cast<int>(k0));
    const __m128i key1 = _mm_set1_epi32(static_cast<int>(k1));
    c[0] = _mm_xor_si128(_mm_xor_si128(high1, c[1]), key0);
    c[1] = low1;
    c[2] = _mm_xor_si128(_mm_xor_si128(high0, c[3]), key1);
    c[3] = low0;
    k0 += 0x9E3779B9u;
    k1 += 0xBB67AE85u;
  }
  const __m128i first01 = _mm_unpacklo_epi32(c[1], c[0]), first23 = _mm_unpackhi_epi32(c[1], c[0]);
  const __m128i second01 = _mm_unpacklo_epi32(c[3], c[2]);
  const __m128i second23 = _mm_unpackhi_epi32(c[3], c[2]);
  __m128i* out = reinterpret_cast<__m128i*>(words);
  _mm_storeu_si128(out, _mm_unpacklo_epi64(first01, second01));
  _mm_storeu_si128(out + 1, _mm_unpackhi_epi64(first01, second01));
  _mm_storeu_si128(out + 2, _mm_unpacklo_epi64(first23, second23));
  _mm_storeu_si128(out + 3, _mm_unpackhi_epi64(first23, second23));
}
#endif

}  // namespace

void runWords(const StreamKey& key, std::uint64_t run, int blocks, std::uint64_t* words) {
  int b = 0;
#if defined(__SSE2__)
  for (; b + 4 <= blocks; b += 4) fourBlocks(key, run, b, words + 2 * b);
#endif
  for (; b < blocks; ++b) scalarBlock(key, run, b, words + 2 * b);
}

}  // namespace srcpsp
