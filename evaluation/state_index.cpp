/*
 * Sizes, empties and fills the open-addressing table; recordState checks no duplicates, so the
 * caller looks up first.
 */
#include "evaluation/state_index.h"

namespace srcpsp {

StateIndex createStateIndex(int capacity) {
  // Twice the capacity leaves free entries to end each probe; a power of two lets the mask wrap:
  // 100 slots give 256.
  std::uint32_t size = 16;
  while (size < 2u * static_cast<std::uint32_t>(capacity)) size *= 2;
  StateIndex index;
  index.entries.resize(size);
  index.mask = size - 1;
  return index;
}

void clearStateIndex(StateIndex& index) {
  // On wrap to 0, old stamps could match again, so all are wiped.
  if (++index.stamp != 0) return;
  for (StateIndexEntry& entry : index.entries) entry.stamp = 0;
  index.stamp = 1;
}

void recordState(StateIndex& index, std::uint32_t hash, int slot) {
  std::uint32_t at = hash & index.mask;
  while (index.entries[at].stamp == index.stamp) at = (at + 1) & index.mask;
  index.entries[at] = StateIndexEntry{index.stamp, hash, slot};
}

}  // namespace srcpsp
