#pragma once

#include <bit>
#include <cstdint>

namespace srcpsp {

// Sets as words of 64 bits, member i at bit i % 64 of word i / 64: the
// chains' finished, not-started and eligible sets, the simulation's sets by
// list position and the optimum's masks. (The dialogue's store keeps its
// sets in blocks of 16, activity_set.h, for the byte counts it reports.)
using BitWord = std::uint64_t;

inline constexpr int wordsFor(int members) { return (members + 63) / 64; }

inline bool hasBit(const BitWord* set, int i) { return (set[i / 64] >> (i % 64)) & 1; }
inline void setBit(BitWord* set, int i) { set[i / 64] |= BitWord{1} << (i % 64); }
inline void clearBit(BitWord* set, int i) { set[i / 64] &= ~(BitWord{1} << (i % 64)); }

// The lowest member of a set of count words, or -1.
inline int firstBit(const BitWord* set, int count) {
  for (int w = 0; w < count; ++w)
    if (set[w] != 0) return 64 * w + std::countr_zero(set[w]);
  return -1;
}

// Calls visit(i) for every member of the set, in increasing order.
template <class Visit>
void forEachBit(const BitWord* set, int count, Visit&& visit) {
  for (int w = 0; w < count; ++w)
    for (BitWord bits = set[w]; bits != 0; bits &= bits - 1) visit(64 * w + std::countr_zero(bits));
}

}  // namespace srcpsp
