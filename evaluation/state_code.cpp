#include "evaluation/state_code.h"

#include <array>
#include <cstdint>

namespace srcpsp {
namespace {

inline constexpr int groupDigits = 5;
inline constexpr int groupValues = 243;
inline constexpr int groupsPerWord = codedPerWord / groupDigits;

// A group's value by its five finished bits (high) and five not-started
// bits (low); and its two sets back by value.
struct GroupTables {
  std::array<std::uint8_t, 1024> value{};
  std::array<std::uint8_t, groupValues> finished{}, notStarted{};
};

constexpr GroupTables buildGroupTables() {
  GroupTables g;
  for (int f = 0; f < 32; ++f)
    for (int s = 0; s < 32; ++s) {
      int value = 0;
      for (int d = groupDigits - 1; d >= 0; --d) {
        const int digit = (s >> d) & 1 ? 0 : (f >> d) & 1 ? 2 : 1;
        value = 3 * value + digit;
      }
      g.value[f << 5 | s] = static_cast<std::uint8_t>(value);
    }
  for (int v = 0; v < groupValues; ++v)
    for (int d = 0, rest = v; d < groupDigits; ++d, rest /= 3) {
      if (rest % 3 == 0) g.notStarted[v] |= static_cast<std::uint8_t>(1 << d);
      if (rest % 3 == 2) g.finished[v] |= static_cast<std::uint8_t>(1 << d);
    }
  return g;
}

constexpr GroupTables groups = buildGroupTables();

// Five members from activity at on (those from n - 1 on read as not started).
inline unsigned fiveBits(const BitWord* set, int words, int at) {
  const int w = at / 64, b = at % 64;
  BitWord bits = set[w] >> b;
  if (b > 64 - groupDigits && w + 1 < words) bits |= set[w + 1] << (64 - b);
  return static_cast<unsigned>(bits & 31);
}

inline void placeFive(BitWord* set, int words, int at, unsigned bits) {
  const int w = at / 64, b = at % 64;
  set[w] |= BitWord{bits} << b;
  if (b > 64 - groupDigits && w + 1 < words) set[w + 1] |= BitWord{bits} >> (64 - b);
}

// The members of a group that are not inner activities: from n - 1 on.
inline unsigned outsideOf(int n, int at) {
  const int inner = n - 1 - at;
  return inner >= groupDigits ? 0u : 31u & ~((1u << (inner > 0 ? inner : 0)) - 1);
}

}  // namespace

void encodeStateSets(int n, const BitWord* finished, const BitWord* notStarted, BitWord* code) {
  const int words = wordsFor(n), codeWords = stateCodeWords(n);
  for (int w = 0; w < codeWords; ++w) {
    BitWord value = 0;
    for (int g = groupsPerWord - 1; g >= 0; --g) {
      const int at = 1 + w * codedPerWord + g * groupDigits;
      if (at >= n - 1) continue;
      const unsigned outside = outsideOf(n, at);
      const unsigned f = fiveBits(finished, words, at) & ~outside;
      const unsigned s = fiveBits(notStarted, words, at) | outside;
      value = value * groupValues + groups.value[f << 5 | s];
    }
    code[w] = value;
  }
}

void decodeStateSets(int n, const BitWord* code, BitWord* finished, BitWord* notStarted) {
  const int words = wordsFor(n), codeWords = stateCodeWords(n);
  for (int w = 0; w < words; ++w) finished[w] = notStarted[w] = 0;
  for (int w = 0; w < codeWords; ++w) {
    BitWord value = code[w];
    for (int g = 0; g < groupsPerWord; ++g) {
      const int at = 1 + w * codedPerWord + g * groupDigits;
      if (at >= n - 1) break;
      const unsigned v = static_cast<unsigned>(value % groupValues);
      value /= groupValues;
      const unsigned outside = outsideOf(n, at);
      placeFive(finished, words, at, groups.finished[v] & ~outside);
      placeFive(notStarted, words, at, groups.notStarted[v] & ~outside);
    }
  }
  setBit(finished, 0);
  if (n > 1) setBit(notStarted, n - 1);
}

}  // namespace srcpsp
