#pragma once

#include <cassert>
#include <cstdint>
#include <memory>
#include <vector>

#include "evaluation/state_index.h"
#include "policy/start_rule.h"
#include "project/activity_set.h"

namespace srcpsp {

// One level of the merged chain, field by field: each field is one array
// over the slots (slot s of a per-slot block starts at s times its width).
// Contents are unwritten until the generation writes a slot, and stay
// readable after resetLevel until a later level writes the slot again.
struct LevelBuffer {
  std::unique_ptr<double[]> remaining;            // [0, capacity*K)
  std::unique_ptr<SetWord[]> finishedSet;         // [0, capacity*blockCount)
  std::unique_ptr<SetWord[]> notStartedSet;       // [0, capacity*blockCount)
  std::unique_ptr<int[]> activeList;              // [0, capacity*listCapacity)
  std::unique_ptr<int[]> eligibleList;            // [0, capacity*listCapacity)
  std::unique_ptr<std::uint8_t[]> eligibleFlags;  // [0, capacity*n)
  std::unique_ptr<double[]> time;                 // [0, capacity)
  std::unique_ptr<double[]> probability;          // [0, capacity)
  std::unique_ptr<double[]> totalRate;            // [0, capacity)
  std::unique_ptr<int[]> activeCount;             // [0, capacity)
  std::unique_ptr<int[]> eligibleCount;           // [0, capacity)
  int stateCount = 0;
  bool written = false;  // some slot has been written since creation
};

// What makes two states of a level the same state: the finished set alone
// (arrivals merge into the first, whatever they have in progress), or the
// finished set with the set not yet started (nothing approximated).
enum class StateKey { finishedSet, finishedAndNotStarted };

// Two level buffers that take turns (the level processed, the level filled).
// Everything is obtained at creation; the work areas of a generation are in
// its GenerationScratch.
//
// Calling sequence: createStateStore once; per level resetLevel on the buffer
// to fill, then findState / write a slot / appendState for each arrival.
struct StateStore {
  int activityCount = 0;  // n
  int resourceCount = 0;  // K
  int blockCount = 0;
  int listCapacity = 0;  // both lists hold up to n entries
  int capacity = 0;      // slots per level buffer
  LevelBuffer level[2];
  StateKey key = StateKey::finishedSet;
  StateIndex index;  // the slots of indexedBuffer
  int indexedBuffer = 1;
};

// Bytes the store needs, computed without overflow.
std::uint64_t stateStoreBytes(int activityCount, int resourceCount, int blockCount, int capacity);

enum class StoreCreation { created, tooLarge };

// Refuses (tooLarge) when the store would need more than memoryBudget bytes or
// the memory cannot be obtained.
StoreCreation createStateStore(StateStore& store, int activityCount, int resourceCount,
                               int blockCount, int capacity, std::uint64_t memoryBudget);

// The slot of buffer whose finishedSet equals set (and, with the key
// finishedAndNotStarted, whose notStartedSet equals notStarted), or -1.
// Uses the index when buffer is the one being filled, which gives the slot
// a scan would.
int findState(const StateStore& store, int buffer, ConstActivitySet set,
              ConstActivitySet notStarted = nullptr);

// findState for a key whose hash (keyHash) the caller has computed.
int findHashedState(const StateStore& store, int buffer, ConstActivitySet set,
                    ConstActivitySet notStarted, std::uint32_t hash);

// findHashedState under the key finishedSet, the dialogue's.
int findHashedFinishedSet(const StateStore& store, int buffer, ConstActivitySet set,
                          std::uint32_t hash);

// The plain scan in slot order, kept as the reference for findState.
int scanState(const StateStore& store, int buffer, ConstActivitySet set,
              ConstActivitySet notStarted = nullptr);

// The hash the index files a state under: its finished set's, combined with
// its not-started set's under the key finishedAndNotStarted.
std::uint32_t keyHash(const StateStore& store, ConstActivitySet set, ConstActivitySet notStarted);

// Counts the slot numbered stateCount, just written; false when the level is
// then full (stateCount reached capacity).
bool appendState(StateStore& store, int buffer);

// appendState for a slot whose key hash (keyHash) the caller has computed.
bool appendHashedState(StateStore& store, int buffer, std::uint32_t hash);

// Empties buffer for the next level; its slots stay readable.
void resetLevel(StateStore& store, int buffer);

inline std::size_t slotOffset(int slot, int width) {
  return static_cast<std::size_t>(slot) * static_cast<std::size_t>(width);
}

inline ActivitySet finishedSetOf(const StateStore& store, int buffer, int slot) {
  assert(buffer == 0 || buffer == 1);
  assert(slot >= 0 && slot < store.capacity);
  return store.level[buffer].finishedSet.get() + slotOffset(slot, store.blockCount);
}

inline ActivitySet notStartedSetOf(const StateStore& store, int buffer, int slot) {
  assert(buffer == 0 || buffer == 1);
  assert(slot >= 0 && slot < store.capacity);
  return store.level[buffer].notStartedSet.get() + slotOffset(slot, store.blockCount);
}

inline double* remainingOf(const StateStore& store, int buffer, int slot) {
  assert(slot >= 0 && slot < store.capacity);
  return store.level[buffer].remaining.get() + slotOffset(slot, store.resourceCount);
}

// The slot's fields as the start rule sees them, both counts 0: for a slot
// about to be written.
inline StartContext emptyContextOf(const StateStore& store, int buffer, int slot) {
  assert(buffer == 0 || buffer == 1);
  assert(slot >= 0 && slot < store.capacity);
  const LevelBuffer& level = store.level[buffer];
  StartContext c;
  c.eligibleList = level.eligibleList.get() + slotOffset(slot, store.listCapacity);
  c.eligibleFlags = level.eligibleFlags.get() + slotOffset(slot, store.activityCount);
  c.notStartedSet = level.notStartedSet.get() + slotOffset(slot, store.blockCount);
  c.finishedSet = level.finishedSet.get() + slotOffset(slot, store.blockCount);
  c.remaining = level.remaining.get() + slotOffset(slot, store.resourceCount);
  c.activeList = level.activeList.get() + slotOffset(slot, store.listCapacity);
  return c;
}

// The fields of a written slot, counts loaded.
inline StartContext contextOf(const StateStore& store, int buffer, int slot) {
  StartContext c = emptyContextOf(store, buffer, slot);
  c.eligibleCount = store.level[buffer].eligibleCount[slot];
  c.activeCount = store.level[buffer].activeCount[slot];
  return c;
}

// Stores the counts of a context back into its slot.
inline void storeCounts(StateStore& store, int buffer, int slot, const StartContext& c) {
  store.level[buffer].eligibleCount[slot] = c.eligibleCount;
  store.level[buffer].activeCount[slot] = c.activeCount;
}

}  // namespace srcpsp
