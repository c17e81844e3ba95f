#pragma once

#include <cstdint>
#include <vector>

#include "policy/start_tables.h"

namespace srcpsp {

// Sets of the compact chain: 64 activities a word, activity i at bit i % 64
// of word i / 64.
using ChainWord = std::uint64_t;

inline bool hasBit(const ChainWord* set, int i) { return (set[i / 64] >> (i % 64)) & 1; }
inline void setBit(ChainWord* set, int i) { set[i / 64] |= ChainWord{1} << (i % 64); }

// What the compact chain reads of a policy beside the start rule's tables.
// A state is stored as its key alone: the finished set, the set not yet
// started and, where the project lets an activity be eligible that the sets
// do not show (chainNeedsEligibleSet), the eligible set; every list the
// start rule needs follows from them.
struct ChainTables {
  const StartRuleTables* rule = nullptr;
  int activityCount = 0;  // n
  int words = 0;          // ceil(n / 64)
  int keyWords = 0;       // 2 or 3 sets
  bool keepsEligibleSet = false;
  std::vector<ChainWord> predecessorMask;  // [0, n*words): transitive predecessors
  // Activities that some completion can make eligible: those with a direct
  // predecessor; of the others only the successors of the start activity
  // are ever eligible (at once).
  std::vector<ChainWord> eligibleAtAll;  // [0, words)
  std::vector<ChainWord> validBits;      // [0, words): the n activities
  std::vector<int> activityAt;           // [0, n): the priority list
};

ChainTables buildChainTables(const StartRuleTables& rule);

// Whether the sets alone tell the eligible activities: those not started
// whose every transitive predecessor has finished. Not so where a successor
// of the start activity has other predecessors (it is eligible at once, and
// activities after it may never be), or on a cycle.
bool chainNeedsEligibleSet(const StartRuleTables& rule);

inline const ChainWord* finishedPart(const ChainTables&, const ChainWord* key) { return key; }
inline const ChainWord* notStartedPart(const ChainTables& t, const ChainWord* key) {
  return key + t.words;
}
inline const ChainWord* eligiblePart(const ChainTables& t, const ChainWord* key) {
  return key + 2 * t.words;
}

}  // namespace srcpsp
