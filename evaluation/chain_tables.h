#pragma once

#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <vector>

#include "evaluation/path_code.h"
#include "evaluation/state_code.h"
#include "policy/start_tables.h"
#include "project/bit_words.h"

namespace srcpsp {

// The two chains stored compactly:
//  - exact: a state is its key, the finished set with the set not yet
//    started (and the eligible set, where the sets do not tell it); the
//    lists the start rule needs follow from them, in progress in index
//    order, the amounts and the total rate summed afresh.
//  - merged: the dialogue's chain, keyed by the finished set alone, each
//    state going on with its first arrival's not-started set, activities in
//    progress in start order (a permutation code of the set in progress),
//    total rate as the rule kept it, and the amounts where they are not
//    whole numbers (whole ones are exact when summed afresh).
// The exact chain's key, where the sets tell the eligible activities, is
// the fewest words of: the sets; their code of one digit an activity
// (state_code.h): of base 3 under exponential durations (J30 one word, J90
// and J120 three), of base 4 under two phases (J30 one, J60 two, J90 three,
// J120 four), of base 5 under three (J30 two, J60 three, J90 four, J120
// five); their code of one digit a precedence path (path_code.h), under
// exponential durations one word on J60, one or two on J90, two on J120.
// Under Erlang durations of K > 1 phases (exact chain only) the key also
// holds the phase reached by each activity in progress, 0 to K - 1, as bit
// planes after the sets: plane b holds bit b of every activity's phase
// (0 for an activity not in progress).
enum class ChainMode { exact, merged };

// A stored record and an arrival (recordWords): key, payload, three values.
struct ChainTables {
  const StartRuleTables* rule = nullptr;
  ChainMode mode = ChainMode::exact;
  int activityCount = 0;  // n
  int words = 0;          // ceil(n / 64)
  bool keepsEligibleSet = false;
  bool storesRemaining = false;  // merged, with amounts that are not whole
  int phases = 1;                // of every activity of positive duration
  int phasePlanes = 0;           // bits of a phase, 0 where phases is 1
  int keyWords = 0;
  int payloadWords = 0;
  int codeWords = 0;                     // > 0: the key is the sets' code
  bool pathCoded = false;                // the code is of paths
  DigitPlaces digits;                    // of the code
  PathCode paths;                        // where pathCoded
  std::vector<BitWord> predecessorMask;  // [0, n*words): transitive predecessors
  // Activities that some completion can make eligible: those with a direct
  // predecessor; of the others only the successors of the start activity
  // are ever eligible (at once).
  std::vector<BitWord> eligibleAtAll;  // [0, words)
  std::vector<BitWord> validBits;      // [0, words): the n activities
  // Inner activities of duration 0 (rate 0): each finishes at the instant
  // it starts (chain_state.h: completeInstantActivities).
  std::vector<BitWord> instant;  // [0, words)
  bool hasInstant = false;
  std::vector<int> activityAt;  // [0, n): the priority list
};

ChainTables buildChainTables(const StartRuleTables& rule, ChainMode mode, int phases = 1);

// Whether the sets alone tell the eligible activities: those not started
// whose every transitive predecessor has finished. Not so where a successor
// of the start activity has other predecessors (it is eligible at once, and
// activities after it may never be), or on a cycle.
bool chainNeedsEligibleSet(const StartRuleTables& rule);

// Whether test holds for every availability and requirement.
template <class Test>
bool everyAmount(const StartRuleTables& t, Test&& test) {
  for (int k = 0; k < t.resourceCount; ++k)
    if (!test(t.availability[k])) return false;
  const std::size_t amounts = static_cast<std::size_t>(t.activityCount) * t.resourceCount;
  for (std::size_t i = 0; i < amounts; ++i)
    if (!test(t.requirement[i])) return false;
  return true;
}

// Whether every amount is a whole number small enough that sums are exact.
bool amountsAreWhole(const StartRuleTables& rule);

// The most set words of a coded key: the sets decoded on the stack.
inline constexpr int mostCodedSetWords = 4;

inline int recordWords(const ChainTables& t) { return t.keyWords + t.payloadWords + 3; }

// Copies a record's few words. A copy of a size the compiler knows is a few
// moves, where one of a size it does not know is a call: the chains copy
// every arrival's words two or three times.
inline void copyWords(BitWord* to, const BitWord* from, int words) {
  switch (words) {
    case 0:
      return;
    case 1:
      return void(std::memcpy(to, from, 1 * sizeof(BitWord)));
    case 2:
      return void(std::memcpy(to, from, 2 * sizeof(BitWord)));
    case 3:
      return void(std::memcpy(to, from, 3 * sizeof(BitWord)));
    case 4:
      return void(std::memcpy(to, from, 4 * sizeof(BitWord)));
    case 5:
      return void(std::memcpy(to, from, 5 * sizeof(BitWord)));
    case 6:
      return void(std::memcpy(to, from, 6 * sizeof(BitWord)));
    case 7:
      return void(std::memcpy(to, from, 7 * sizeof(BitWord)));
    case 8:
      return void(std::memcpy(to, from, 8 * sizeof(BitWord)));
    default:
      std::memcpy(to, from, static_cast<std::size_t>(words) * sizeof(BitWord));
  }
}

// The parts of a record.
inline const BitWord* finishedPart(const ChainTables&, const BitWord* record) { return record; }
inline const BitWord* notStartedPart(const ChainTables& t, const BitWord* record) {
  return record + t.words;
}
inline const BitWord* eligiblePart(const ChainTables& t, const BitWord* record) {
  return record + 2 * t.words;
}
// Whether every transitive predecessor of x is in finished.
inline bool predecessorsFinished(const ChainTables& t, const BitWord* finished, int x) {
  const BitWord* mask = &t.predecessorMask[static_cast<std::size_t>(x) * t.words];
  for (int w = 0; w < t.words; ++w)
    if ((finished[w] & mask[w]) != mask[w]) return false;
  return true;
}

// merged: the start order, the total rate, the amounts.
inline int orderWord(const ChainTables& t) { return (t.keepsEligibleSet ? 3 : 2) * t.words; }

// exact under phases: plane b of the activities' phases.
inline BitWord* phasePlane(const ChainTables& t, BitWord* record, int b) {
  assert(b >= 0 && b < t.phasePlanes);
  return record + orderWord(t) + b * t.words;
}
inline const BitWord* phasePlane(const ChainTables& t, const BitWord* record, int b) {
  assert(b >= 0 && b < t.phasePlanes);
  return record + orderWord(t) + b * t.words;
}

// The sets of a coded key.
inline void decodeKey(const ChainTables& t, const BitWord* key, BitWord* finished,
                      BitWord* notStarted) {
  if (t.pathCoded) return decodePathSets(t.paths, key, finished, notStarted);
  if (t.phases == 2) return decodePhasedSets(t.activityCount, key, finished, notStarted);
  if (t.phases == 3) return decodeThreePhaseSets(t.activityCount, key, finished, notStarted);
  decodeStateSets(t.activityCount, key, finished, notStarted);
}

// A coded key of these sets, every activity in progress at its first phase.
inline void encodeKey(const ChainTables& t, const BitWord* finished, const BitWord* notStarted,
                      BitWord* key) {
  if (t.pathCoded) return encodePathSets(t.paths, finished, notStarted, key);
  if (t.phases == 2) return encodePhasedSets(t.activityCount, finished, notStarted, nullptr, key);
  if (t.phases == 3) return encodeThreePhaseSets(t.activityCount, finished, notStarted, key);
  encodeStateSets(t.activityCount, finished, notStarted, key);
}

inline int phaseOf(const ChainTables& t, const BitWord* record, int i) {
  if (t.codeWords) {  // 1 + the phase, of base 4 or 5, or of its path
    const BitWord word = record[t.digits.word[i]];
    if (t.pathCoded) return pathPhase(t.paths, word, i);
    if (t.phases == 2) return static_cast<int>(word >> std::countr_zero(t.digits.power[i]) & 3) - 1;
    return static_cast<int>(word / t.digits.power[i] % 5) - 1;
  }
  int phase = 0;
  for (int b = 0; b < t.phasePlanes; ++b)
    phase |= static_cast<int>(hasBit(phasePlane(t, record, b), i)) << b;
  return phase;
}

// The phase of activity i one higher (below phases - 1 before).
inline void advancePhase(const ChainTables& t, BitWord* record, int i) {
  if (t.codeWords) return void(record[t.digits.word[i]] += t.digits.power[i]);
  const BitWord bit = BitWord{1} << (i % 64);
  for (int b = 0; b < t.phasePlanes; ++b) {
    BitWord& word = phasePlane(t, record, b)[i / 64];
    word ^= bit;
    if (word & bit) return;  // no carry
  }
}

inline void clearPhase(const ChainTables& t, BitWord* record, int i) {
  for (int b = 0; b < t.phasePlanes; ++b)
    phasePlane(t, record, b)[i / 64] &= ~(BitWord{1} << (i % 64));
}

}  // namespace srcpsp
