/*
 * Fills an array with the Philox words of one run, several blocks at a time where vector
 * instructions allow. A block depends only on the key, the run and its own number, so blocks may
 * be computed in any grouping, and the scalar, four-lane and eight-lane functions must agree bit
 * for bit. runWords passes the widest one as many blocks as it can take and leaves the rest to the
 * narrower ones, each writing from words + 2 * b.
 */
#include "simulation/run_words.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define SRCPSP_AVX2_WORDS 1
#endif

namespace srcpsp {
namespace {

void scalarBlock(const StreamKey& key, std::uint64_t run, int b, std::uint64_t* words) {
  // The run fills two 32-bit counter words, so runs 2^32 apart still differ: run 2^32 + 5 gives
  // low word 5 and high word 1.
  const auto w = philoxBlock(key, static_cast<std::uint32_t>(b), static_cast<std::uint32_t>(run),
                             static_cast<std::uint32_t>(run >> 32), 1);
  words[0] = std::uint64_t{w[0]} << 32 | w[1];
  words[1] = std::uint64_t{w[2]} << 32 | w[3];
}

#if defined(__SSE2__)
// The low and high halves of the products of the four lanes of x by m.
void multiplyLanes(__m128i x, __m128i m, __m128i& low, __m128i& high) {
  // The instruction multiplies lanes 0 and 2 only, into 64-bit products, so lanes 1 and 3 are
  // shifted down for a second multiply. m needs no shift because the callers set all its lanes
  // alike. The shuffles gather the wanted halves as 0, 2 and 1, 3, and the unpack interleaves them
  // back to 0, 1, 2, 3.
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
    // The order of these four assignments matters: c[1] and c[3] are read here as the round found
    // them and only then replaced by the low halves. Both products were taken before any word
    // changed.
    c[0] = _mm_xor_si128(_mm_xor_si128(high1, c[1]), key0);
    c[1] = low1;
    c[2] = _mm_xor_si128(_mm_xor_si128(high0, c[3]), key1);
    c[3] = low0;
    k0 += 0x9E3779B9u;
    k1 += 0xBB67AE85u;
  }
  // Lanes are little-endian, so c[1] goes first to become the low half of w0 << 32 | w1. first01
  // then holds the first output word of blocks b and b + 1, second01 their second, and the 64-bit
  // unpacks below put the two words of one block side by side.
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

#if defined(SRCPSP_AVX2_WORDS)
// The same for eight blocks in the lanes of AVX2, blocks b to b + 3 in the
// lower halves and b + 4 to b + 7 in the upper, where the processor has it.
__attribute__((target("avx2"))) void multiplyLanes8(__m256i x, __m256i m, __m256i& low,
                                                    __m256i& high) {
  const __m256i even = _mm256_mul_epu32(x, m);
  const __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(x, 32), m);
  constexpr int lows = _MM_SHUFFLE(0, 0, 2, 0), highs = _MM_SHUFFLE(0, 0, 3, 1);
  low = _mm256_unpacklo_epi32(_mm256_shuffle_epi32(even, lows), _mm256_shuffle_epi32(odd, lows));
  high = _mm256_unpacklo_epi32(_mm256_shuffle_epi32(even, highs), _mm256_shuffle_epi32(odd, highs));
}

// Compiled for AVX2 whatever the flags of the build, so it may be called only once hasAvx2 has
// returned true.
__attribute__((target("avx2"))) void eightBlocks(const StreamKey& key, std::uint64_t run, int b,
                                                 std::uint64_t* words) {
  __m256i c[4] = {_mm256_setr_epi32(b, b + 1, b + 2, b + 3, b + 4, b + 5, b + 6, b + 7),
                  _mm256_set1_epi32(static_cast<int>(static_cast<std::uint32_t>(run))),
                  _mm256_set1_epi32(static_cast<int>(static_cast<std::uint32_t>(run >> 32))),
                  _mm256_set1_epi32(1)};
  const __m256i m0 = _mm256_set1_epi32(static_cast<int>(0xD2511F53u));
  const __m256i m1 = _mm256_set1_epi32(static_cast<int>(0xCD9E8D57u));
  std::uint32_t k0 = key.words[0], k1 = key.words[1];
  for (int round = 0; round < 10; ++round) {
    __m256i low0, high0, low1, high1;
    multiplyLanes8(c[0], m0, low0, high0);
    multiplyLanes8(c[2], m1, low1, high1);
    c[0] = _mm256_xor_si256(_mm256_xor_si256(high1, c[1]), _mm256_set1_epi32(static_cast<int>(k0)));
    c[1] = low1;
    c[2] = _mm256_xor_si256(_mm256_xor_si256(high0, c[3]), _mm256_set1_epi32(static_cast<int>(k1)));
    c[3] = low0;
    k0 += 0x9E3779B9u;
    k1 += 0xBB67AE85u;
  }
  // These unpacks work within each 128-bit half, so first01 holds blocks b and b + 1 below and b +
  // 4 and b + 5 above.
  const __m256i first01 = _mm256_unpacklo_epi32(c[1], c[0]);
  const __m256i first23 = _mm256_unpackhi_epi32(c[1], c[0]);
  const __m256i second01 = _mm256_unpacklo_epi32(c[3], c[2]);
  const __m256i second23 = _mm256_unpackhi_epi32(c[3], c[2]);
  const __m256i w04 = _mm256_unpacklo_epi64(first01, second01);  // blocks b and b + 4
  const __m256i w15 = _mm256_unpackhi_epi64(first01, second01);
  const __m256i w26 = _mm256_unpacklo_epi64(first23, second23);
  const __m256i w37 = _mm256_unpackhi_epi64(first23, second23);
  __m256i* out = reinterpret_cast<__m256i*>(words);
  // Selector 0x20 joins the lower halves of its operands and 0x31 the upper ones. The stores
  // therefore hold blocks b and b + 1, b + 2 and b + 3, b + 4 and b + 5, then b + 6 and b + 7,
  // which is the order of scalarBlock.
  _mm256_storeu_si256(out, _mm256_permute2x128_si256(w04, w15, 0x20));
  _mm256_storeu_si256(out + 1, _mm256_permute2x128_si256(w26, w37, 0x20));
  _mm256_storeu_si256(out + 2, _mm256_permute2x128_si256(w04, w15, 0x31));
  _mm256_storeu_si256(out + 3, _mm256_permute2x128_si256(w26, w37, 0x31));
}

bool hasAvx2() {
  // The processor is asked once, at the first call; later calls read the stored answer.
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

}  // namespace

void runWords(const StreamKey& key, std::uint64_t run, int blocks, std::uint64_t* words) {
  int b = 0;
#if defined(SRCPSP_AVX2_WORDS)
  // b carries on from loop to loop, so no block is skipped or done twice. With 15 blocks and AVX2,
  // blocks 0 to 7 go here, 8 to 11 to fourBlocks and 12 to 14 to scalarBlock, filling words 0 to
  // 29. With 0 blocks nothing is written.
  if (blocks >= 8 && hasAvx2())
    for (; b + 8 <= blocks; b += 8) eightBlocks(key, run, b, words + 2 * b);
#endif
#if defined(__SSE2__)
  for (; b + 4 <= blocks; b += 4) fourBlocks(key, run, b, words + 2 * b);
#endif
  for (; b < blocks; ++b) scalarBlock(key, run, b, words + 2 * b);
}

}  // namespace srcpsp
