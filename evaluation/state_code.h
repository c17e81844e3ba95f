#pragma once

#include <cstdint>
#include <vector>

#include "project/bit_words.h"

namespace srcpsp {

// A state of the exact chain as base-3 digits, one an inner activity: 0 not
// started, 1 in progress, 2 finished. The start activity has always
// finished and a stored state has not started the end activity, so neither
// takes a digit. A word holds 40 digits (3^40 < 2^64): 40 inner activities
// a word, where the finished and not-started sets take 32. Any two sets that do not meet have a code, so
// the code holds for every network; the end activity's start is not kept
// (an arrival that starts it is never stored).
inline constexpr int codedPerWord = 40;

// The words of a code of n activities.
inline int stateCodeWords(int n) { return n <= 2 ? 1 : (n - 2 + codedPerWord - 1) / codedPerWord; }

// Activity a's digit as a power of 3 in its code word: adding the power
// moves the digit one up (not started to in progress, in progress to
// finished), with no carry into the next digit. The start and end
// activities have power 0.
struct DigitPlaces {
  std::vector<BitWord> power;      // [0, n)
  std::vector<std::uint8_t> word;  // [0, n)
};
DigitPlaces digitPlaces(int n);

// The sets are ceil(n / 64) words each.
void encodeStateSets(int n, const BitWord* finished, const BitWord* notStarted, BitWord* code);
void decodeStateSets(int n, const BitWord* code, BitWord* finished, BitWord* notStarted);

}  // namespace srcpsp
