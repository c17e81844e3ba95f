#pragma once

#include <cstdint>
#include <vector>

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
enum class ChainMode { exact, merged };

// A stored record: key, payload, three values; an arrival (recordWords)
// carries the first arrival's order after them.
struct ChainTables {
  const StartRuleTables* rule = nullptr;
  ChainMode mode = ChainMode::exact;
  int activityCount = 0;  // n
  int words = 0;          // ceil(n / 64)
  bool keepsEligibleSet = false;
  bool storesRemaining = false;  // merged, with amounts that are not whole
  int keyWords = 0;
  int payloadWords = 0;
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

ChainTables buildChainTables(const StartRuleTables& rule, ChainMode mode);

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

inline int recordWords(const ChainTables& t) { return t.keyWords + t.payloadWords + 4; }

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

}  // namespace srcpsp
