#pragma once

#include <cstdint>
#include <vector>

#include "evaluation/state_code.h"
#include "project/bit_words.h"

namespace srcpsp {

// A state of the exact chain as one digit a path of a cover of the inner
// activities by precedence paths, each member a transitive predecessor of
// the next. An activity starts only when its predecessors have finished, so
// a path's finished members are a prefix and at most the next one is in
// progress: the digit is (phases + 1) times the finished members, plus 1 +
// the phase of the one in progress, below the radix (phases + 1) L + 1 of a
// path of L members. A few paths' digits make a field of mixed radix (at
// most fieldRows values), and a field takes the bits of its value in a
// word. A start, a phase's end and a completion add the path's place value,
// as the base-3 code's powers do (state_code.h); decoding a field is one
// row of two tables, its finished and its not-started members.
//
// The fewest paths (a maximum matching of the precedence order) take about
// 49 bits on J60, 72 on J90 and 94 on J120 under exponential durations: one
// word where the base-3 code takes two, one or two where it takes three.
//
// Calling sequence: pathCode once a network (words 0 where the cover does
// not fit in mostPathCodeWords, or the sets take more than mostPathSetWords),
// then encodePathSets and decodePathSets.
inline constexpr int mostPathCodeWords = 8;
inline constexpr int mostPathSetWords = 4;
inline constexpr BitWord fieldRows = 256;

struct PathCode {
  int words = 0;  // of a code; 0: no code
  int setWords = 0;
  int activityCount = 0;
  int perPosition = 2;                   // phases + 1
  std::vector<BitWord> radix;            // [0, paths)
  std::vector<int> memberStart;          // [0, paths]
  std::vector<int> members;              // [0, n - 2): the paths' members in order
  std::vector<BitWord> pathPlace;        // [0, paths): within its field
  std::vector<int> pathField;            // [0, paths)
  std::vector<std::uint8_t> fieldWord;   // [0, fields)
  std::vector<std::uint8_t> fieldShift;  // [0, fields)
  std::vector<BitWord> fieldMask;        // [0, fields): its bits, from bit 0
  std::vector<int> fieldRow;             // [0, fields): the row of its value 0
  // A field value's finished and not-started members, setWords a row.
  std::vector<BitWord> finishedRows;    // [0, rows * setWords)
  std::vector<BitWord> notStartedRows;  // [0, rows * setWords)
  DigitPlaces places;                   // [0, n): a member's place value and word
  std::vector<int> pathOf;              // [0, n): -1 for the start and the end
};

// predecessorMask: n rows of ceil(n / 64) words, every transitive
// predecessor; the network without cycles.
PathCode pathCode(int n, const BitWord* predecessorMask, int phases = 1);

// Every activity in progress at its first phase.
void encodePathSets(const PathCode& c, const BitWord* finished, const BitWord* notStarted,
                    BitWord* code);
void decodePathSets(const PathCode& c, const BitWord* code, BitWord* finished, BitWord* notStarted);

// Path p's digit in its field's value.
inline BitWord pathDigit(const PathCode& c, int p, BitWord fieldValue) {
  return fieldValue / c.pathPlace[p] % c.radix[p];
}

// The phase of activity a in progress, 0 to phases - 1, from its code word.
inline int pathPhase(const PathCode& c, BitWord word, int a) {
  const int p = c.pathOf[a], f = c.pathField[p];
  const BitWord digit = pathDigit(c, p, word >> c.fieldShift[f] & c.fieldMask[f]);
  return static_cast<int>(digit % static_cast<BitWord>(c.perPosition)) - 1;
}

}  // namespace srcpsp
