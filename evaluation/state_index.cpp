#include "evaluation/state_index.h"

namespace srcpsp {

StateIndex createStateIndex(int capacity) {
  std::uint32_t size = 16;
  while (size < 2u * static_cast<std::uint32_t>(capacity)) size *= 2;
  StateIndex index;
  index.entries.resize(size);
  index.mask = size - 1;
  return index;
}

void clearStateIndex(StateIndex& index) {
  if (++index.stamp != 0) return;
  for (StateIndexEntry& entry : index.entries) entry.stamp = 0;
  index.stamp = 1;
}

std::uint32_t hashSet(ConstActivitySet set, int blockCount) {
  std::uint64_t h = 0x9E3779B97F4A7C15ull;
  for (int b = 0; b < blockCount; ++b) {
    h ^= set[b];
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 31;
  }
  return static_cast<std::uint32_t>(h ^ (h >> 32));
}

void recordState(StateIndex& index, ConstActivitySet set, int blockCount, int slot) {
  const std::uint32_t hash = hashSet(set, blockCount);
  std::uint32_t at = hash & index.mask;
  while (index.entries[at].stamp == index.stamp) at = (at + 1) & index.mask;
  index.entries[at] = StateIndexEntry{index.stamp, hash, slot};
}

}  // namespace srcpsp
