#pragma once

#include <cstdint>
#include <vector>

#include "project/activity_set.h"

namespace srcpsp {

// Open-addressing table of the slots of the level being filled, keyed by a
// hash of their key sets. An entry counts only when its stamp is the current one,
// so emptying the table for a new level is one increment.
//
// Calling sequence: createStateIndex(capacity) once; clearStateIndex at the
// start of every level; lookupState before and recordState after each new
// slot of that level.
struct StateIndexEntry {
  std::uint32_t stamp = 0;
  std::uint32_t hash = 0;
  int slot = 0;
};

struct StateIndex {
  std::vector<StateIndexEntry> entries;  // [0, mask]
  std::uint32_t mask = 0;
  std::uint32_t stamp = 1;
};

StateIndex createStateIndex(int capacity);
void clearStateIndex(StateIndex& index);

// A set's hash is the exclusive or of one mixed value per word, so that
// inserting an activity changes it by the values of one word alone.
inline std::uint32_t wordHash(int block, SetWord word) {
  std::uint64_t h = (static_cast<std::uint64_t>(block) << 32 | word) * 0x9E3779B97F4A7C15ull;
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ull;
  return static_cast<std::uint32_t>(h >> 32);
}

inline std::uint32_t hashSet(ConstActivitySet set, int blockCount) {
  std::uint32_t hash = 0;
  for (int b = 0; b < blockCount; ++b) hash ^= wordHash(b, set[b]);
  return hash;
}

// The hash of a set whose word block changes from before to after.
inline std::uint32_t rehashWord(std::uint32_t hash, int block, SetWord before, SetWord after) {
  return hash ^ wordHash(block, before) ^ wordHash(block, after);
}

// Asks the memory for the entry where a lookup of this hash starts.
inline void prefetchEntry(const StateIndex& index, std::uint32_t hash) {
  __builtin_prefetch(index.entries.data() + (hash & index.mask));
}

// The slot filed under hash whose key sameKey(slot) confirms; -1 if none.
template <class SameKey>
inline int lookupState(const StateIndex& index, std::uint32_t hash, SameKey&& sameKey) {
  for (std::uint32_t at = hash & index.mask;; at = (at + 1) & index.mask) {
    const StateIndexEntry& entry = index.entries[at];
    if (entry.stamp != index.stamp) return -1;
    if (entry.hash == hash && sameKey(entry.slot)) return entry.slot;
  }
}

void recordState(StateIndex& index, std::uint32_t hash, int slot);

}  // namespace srcpsp
