#pragma once

#include <cstdint>
#include <vector>

#include "project/bit_words.h"

namespace srcpsp {

// A state of the exact chain as base-3 digits, one an inner activity: 0 not
// started, 1 in progress, 2 finished. The start activity has always
// finished and a stored state has not started the end activity, so neither
// takes a digit. A word holds 40 digits (3^40 < 2^64), where the finished
// and not-started sets take 32 bits. Any two sets that do not meet have a
// code, so the code holds for every network; the end activity's start is
// not kept (an arrival that starts it is never stored).
inline constexpr int codedPerWord = 40;

// Under Erlang durations of two phases the digits are of base 4: 0 not
// started, 1 + the phase reached in progress, 3 finished; 32 a word, where
// the two sets and the phase plane take 48.
inline constexpr int codedPerPhasedWord = 32;
// Under three phases, of base 5 (3 the last phase, 4 finished): 27 a word
// (5^27 < 2^64), where the sets and two phase planes take 64 bits.
inline constexpr int codedPerThreePhaseWord = 27;

// The words of a code of n activities under 1 to 3 phases.
int stateCodeWords(int n, int phases = 1);

// Activity a's digit as a power of its base in its code word: adding the
// power moves the digit one up (not started to in progress, a phase to the
// next, the last phase to finished), with no carry into the next digit.
// The start and end activities have power 0.
struct DigitPlaces {
  std::vector<BitWord> power;      // [0, n)
  std::vector<std::uint8_t> word;  // [0, n)
};
DigitPlaces digitPlaces(int n, int phases = 1);

// The sets are ceil(n / 64) words each.
void encodeStateSets(int n, const BitWord* finished, const BitWord* notStarted, BitWord* code);
void decodeStateSets(int n, const BitWord* code, BitWord* finished, BitWord* notStarted);
// Base 4: secondPhase the activities in progress at their second phase
// (nullptr: none). The phase of one is its digit less 1.
void encodePhasedSets(int n, const BitWord* finished, const BitWord* notStarted,
                      const BitWord* secondPhase, BitWord* code);
void decodePhasedSets(int n, const BitWord* code, BitWord* finished, BitWord* notStarted);
// Base 5: every activity in progress at its first phase; and the sets back.
void encodeThreePhaseSets(int n, const BitWord* finished, const BitWord* notStarted, BitWord* code);
void decodeThreePhaseSets(int n, const BitWord* code, BitWord* finished, BitWord* notStarted);

}  // namespace srcpsp
