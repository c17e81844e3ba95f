#pragma once

#include <cstdint>
#include <vector>

#include "project/activity_set.h"

namespace srcpsp {

// Open-addressing table of the slots of the level being filled, keyed by the
// finishedSet words. An entry counts only when its stamp is the current one,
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

std::uint32_t hashSet(ConstActivitySet set, int blockCount);

// The slot whose set equals set, given setOfSlot(slot) -> its finishedSet; -1 if none.
template <class SetOfSlot>
inline int lookupState(const StateIndex& index, ConstActivitySet set, int blockCount,
                       SetOfSlot&& setOfSlot) {
  const std::uint32_t hash = hashSet(set, blockCount);
  for (std::uint32_t at = hash & index.mask;; at = (at + 1) & index.mask) {
    const StateIndexEntry& entry = index.entries[at];
    if (entry.stamp != index.stamp) return -1;
    if (entry.hash == hash && equals(setOfSlot(entry.slot), set, blockCount)) return entry.slot;
  }
}

void recordState(StateIndex& index, ConstActivitySet set, int blockCount, int slot);

}  // namespace srcpsp
