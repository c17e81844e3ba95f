#include "evaluation/state_code.h"

#include <array>
#include <cstdint>

namespace srcpsp {
namespace {

// A code word's digit of an activity is 1 + finished - not started, so the
// word is the sum of 3^i over its 40 places, plus the finished members'
// powers, less the not-started members': eight members at a time by table.
// Places past the inner activities count as not started (digit 0).
struct CodeTables {
  std::array<std::uint16_t, 256> byteSum{};  // sum of 3^j over the bits j of a byte
  std::array<BitWord, 5> bytePower{};        // 3^(8 b)
  BitWord everyPlace = 0;                    // sum of 3^i, i < 40
  // A group of five digits back: its finished bits, its not-started bits
  // from bit 16.
  std::array<std::uint32_t, 243> group{};
};

constexpr CodeTables buildCodeTables() {
  CodeTables c;
  for (int v = 0; v < 256; ++v)
    for (int j = 0, power = 1; j < 8; ++j, power *= 3)
      if (v >> j & 1) c.byteSum[v] = static_cast<std::uint16_t>(c.byteSum[v] + power);
  BitWord power = 1;
  for (int i = 0; i < codedPerWord; ++i, power *= 3) {
    if (i % 8 == 0) c.bytePower[i / 8] = power;
    c.everyPlace += power;
  }
  for (int v = 0; v < 243; ++v)
    for (int d = 0, rest = v; d < 5; ++d, rest /= 3) {
      if (rest % 3 == 0) c.group[v] |= 1u << (d + 16);
      if (rest % 3 == 2) c.group[v] |= 1u << d;
    }
  return c;
}

constexpr CodeTables tables = buildCodeTables();
constexpr BitWord placeMask = (BitWord{1} << codedPerWord) - 1;

// The places members of a set from activity at on.
template <int places>
inline BitWord placesFrom(const BitWord* set, int words, int at) {
  const int w = at / 64, b = at % 64;
  BitWord bits = set[w] >> b;
  if (b > 64 - places && w + 1 < words) bits |= set[w + 1] << (64 - b);
  return bits & ((BitWord{1} << places) - 1);
}

template <int places>
inline void placeAt(BitWord* set, int words, int at, BitWord bits) {
  const int w = at / 64, b = at % 64;
  set[w] |= bits << b;
  if (b > 64 - places && w + 1 < words) set[w + 1] |= bits >> (64 - b);
}

// The places of code word w that are inner activities.
template <int places>
inline BitWord innerPlaces(int n, int w) {
  const int inner = n - 2 - w * places;
  return inner >= places ? (BitWord{1} << places) - 1 : (BitWord{1} << inner) - 1;
}

// The sum of 3^i over the places of plus, less that over minus.
inline BitWord powerDifference(BitWord plus, BitWord minus) {
  BitWord sum = 0;
  for (int b = 0; b < 5; ++b) {
    const int byte = 8 * b;
    const int difference =
        tables.byteSum[plus >> byte & 0xFF] - tables.byteSum[minus >> byte & 0xFF];
    sum += static_cast<BitWord>(static_cast<std::int64_t>(difference)) * tables.bytePower[b];
  }
  return sum;
}

// Ten digits as their finished bits and their not-started bits above 32.
inline BitWord tenDigits(std::uint32_t tens) {
  constexpr std::uint32_t group = 243u;  // 3^5
  const BitWord low = tables.group[tens % group], high = tables.group[tens / group];
  const BitWord both = low | high << 5;
  return (both & 0x3FF) | (both >> 16 & 0x3FF) << 32;
}

// Twenty digits, where a state's prefix of finished activities and its
// suffix of activities not started make many halves uniform.
inline BitWord twentyDigits(std::uint32_t half) {
  constexpr std::uint32_t quarter = 59049u;            // 3^10
  constexpr std::uint32_t finishedHalf = 3486784400u;  // every digit 2
  if (half == 0) return BitWord{0xFFFFF} << 32;
  if (half == finishedHalf) return 0xFFFFF;
  return tenDigits(half % quarter) | tenDigits(half / quarter) << 10;
}

// Forty digits as their finished and not-started places.
inline void digitsOf(BitWord value, BitWord& finished, BitWord& notStarted) {
  constexpr BitWord half = 3486784401u;  // 3^20
  const BitWord low = twentyDigits(static_cast<std::uint32_t>(value % half));
  const BitWord high = twentyDigits(static_cast<std::uint32_t>(value / half));
  finished = (low & 0xFFFFF) | (high & 0xFFFFF) << 20;
  notStarted = (low >> 32) | (high >> 32) << 20;
}

// Two phases: a digit is two bits, its low bits spread over the even bits
// of the word and back.
inline BitWord spreadEven(BitWord x) {
  x &= 0xFFFFFFFFull;
  x = (x | x << 16) & 0x0000FFFF0000FFFFull;
  x = (x | x << 8) & 0x00FF00FF00FF00FFull;
  x = (x | x << 4) & 0x0F0F0F0F0F0F0F0Full;
  x = (x | x << 2) & 0x3333333333333333ull;
  return (x | x << 1) & 0x5555555555555555ull;
}

inline BitWord gatherEven(BitWord x) {
  x &= 0x5555555555555555ull;
  x = (x | x >> 1) & 0x3333333333333333ull;
  x = (x | x >> 2) & 0x0F0F0F0F0F0F0F0Full;
  x = (x | x >> 4) & 0x00FF00FF00FF00FFull;
  x = (x | x >> 8) & 0x0000FFFF0000FFFFull;
  return (x | x >> 16) & 0xFFFFFFFFull;
}

inline void clearSets(int words, BitWord* finished, BitWord* notStarted) {
  for (int w = 0; w < words; ++w) finished[w] = notStarted[w] = 0;
}

// The two activities without a digit: the start finished, the end not started.
inline void markStartAndEnd(int n, BitWord* finished, BitWord* notStarted) {
  setBit(finished, 0);
  if (n > 1) setBit(notStarted, n - 1);
}

}  // namespace

int digitsPerWord(int phases) {
  return phases == 3 ? codedPerThreePhaseWord : phases == 2 ? codedPerPhasedWord : codedPerWord;
}

int stateCodeWords(int n, int phases) {
  const int per = digitsPerWord(phases);
  return n <= 2 ? 1 : (n - 2 + per - 1) / per;
}

DigitPlaces digitPlaces(int n, int phases) {
  const int per = digitsPerWord(phases);
  DigitPlaces places{std::vector<BitWord>(n, 0), std::vector<std::uint8_t>(n, 0)};
  for (int a = 1; a + 1 < n; ++a) {
    places.word[a] = static_cast<std::uint8_t>((a - 1) / per);
    places.power[a] = 1;
    for (int i = 0; i < (a - 1) % per; ++i) places.power[a] *= phases + 2;
  }
  return places;
}

void encodePhasedSets(int n, const BitWord* finished, const BitWord* notStarted,
                      const BitWord* secondPhase, BitWord* code) {
  constexpr int per = codedPerPhasedWord;
  const int words = wordsFor(n), codeWords = stateCodeWords(n, 2);
  for (int w = 0; w < codeWords; ++w) {
    const int at = 1 + w * per;
    if (n <= 2 || at >= n) {
      code[w] = 0;
      continue;
    }
    const BitWord inner = innerPlaces<per>(n, w);
    const BitWord f = placesFrom<per>(finished, words, at) & inner;
    const BitWord s = placesFrom<per>(notStarted, words, at) & inner;
    const BitWord second = secondPhase ? placesFrom<per>(secondPhase, words, at) : 0;
    const BitWord active = inner & ~(f | s);
    const BitWord low = f | (active & ~second), high = f | (active & second);
    code[w] = spreadEven(low) | spreadEven(high) << 1;
  }
}

void decodePhasedSets(int n, const BitWord* code, BitWord* finished, BitWord* notStarted) {
  constexpr int per = codedPerPhasedWord;
  const int words = wordsFor(n), codeWords = stateCodeWords(n, 2);
  clearSets(words, finished, notStarted);
  for (int w = 0; w < codeWords && n > 2; ++w) {
    const BitWord low = gatherEven(code[w]), high = gatherEven(code[w] >> 1);
    const BitWord inner = innerPlaces<per>(n, w);
    placeAt<per>(finished, words, 1 + w * per, low & high & inner);
    placeAt<per>(notStarted, words, 1 + w * per, ~(low | high) & inner);
  }
  markStartAndEnd(n, finished, notStarted);
}

void encodeStateSets(int n, const BitWord* finished, const BitWord* notStarted, BitWord* code) {
  const int words = wordsFor(n), codeWords = stateCodeWords(n);
  for (int w = 0; w < codeWords; ++w) {
    const int at = 1 + w * codedPerWord;
    const BitWord inner = n > 2 ? innerPlaces<codedPerWord>(n, w) : 0;
    const BitWord f = at < n ? placesFrom<codedPerWord>(finished, words, at) & inner : 0;
    const BitWord s = at < n ? placesFrom<codedPerWord>(notStarted, words, at) | ~inner : placeMask;
    code[w] = tables.everyPlace + powerDifference(f, s & placeMask);
  }
}

void decodeStateSets(int n, const BitWord* code, BitWord* finished, BitWord* notStarted) {
  if (n <= codedPerWord + 2 && n > 2) {  // one word of each (J30)
    BitWord f, s;
    digitsOf(code[0], f, s);
    const BitWord inner = (BitWord{1} << (n - 2)) - 1;
    finished[0] = (f & inner) << 1 | 1;
    notStarted[0] = (s & inner) << 1 | BitWord{1} << (n - 1);
    return;
  }
  const int words = wordsFor(n), codeWords = stateCodeWords(n);
  clearSets(words, finished, notStarted);
  for (int w = 0; w < codeWords && n > 2; ++w) {
    BitWord f, s;
    digitsOf(code[w], f, s);
    const BitWord inner = innerPlaces<codedPerWord>(n, w);
    placeAt<codedPerWord>(finished, words, 1 + w * codedPerWord, f & inner);
    placeAt<codedPerWord>(notStarted, words, 1 + w * codedPerWord, s & inner);
  }
  markStartAndEnd(n, finished, notStarted);
}

// Base 5 digit by digit: three phases are rare enough that a table does not
// pay.
void encodeThreePhaseSets(int n, const BitWord* finished, const BitWord* notStarted,
                          BitWord* code) {
  constexpr int per = codedPerThreePhaseWord;
  const int codeWords = stateCodeWords(n, 3);
  for (int w = 0; w < codeWords; ++w) {
    BitWord value = 0;
    for (int d = per - 1; d >= 0; --d) {
      const int a = 1 + w * per + d;
      if (a >= n - 1) continue;
      value = 5 * value + (hasBit(notStarted, a) ? 0 : hasBit(finished, a) ? 4 : 1);
    }
    code[w] = value;
  }
}

void decodeThreePhaseSets(int n, const BitWord* code, BitWord* finished, BitWord* notStarted) {
  constexpr int per = codedPerThreePhaseWord;
  const int words = wordsFor(n), codeWords = stateCodeWords(n, 3);
  clearSets(words, finished, notStarted);
  for (int w = 0; w < codeWords; ++w) {
    BitWord value = code[w];
    for (int d = 0; d < per; ++d) {
      const int a = 1 + w * per + d;
      if (a >= n - 1) break;
      const BitWord digit = value % 5;
      value /= 5;
      if (digit == 0) setBit(notStarted, a);
      if (digit == 4) setBit(finished, a);
    }
  }
  markStartAndEnd(n, finished, notStarted);
}

}  // namespace srcpsp
