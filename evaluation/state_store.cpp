/*
 * Obtains the two level buffers and the index within a memory budget, then finds and appends
 * states in them. A caller resets a buffer, looks up each arrival's key, and on -1 writes the slot
 * numbered stateCount and appends it. Only the buffer last reset is indexed; lookups in the other
 * fall back to a scan. The key mode decides both hash and comparison, so it must stay the same
 * while a level is being filled.
 */
#include "evaluation/state_store.h"

#include <new>

namespace srcpsp {
namespace {

// Leaves the elements uninitialized and reports failure as false instead of throwing. A count of
// 0, as with no resources, still gets one element, so null can only mean failure.
template <class T>
bool obtain(std::unique_ptr<T[]>& field, std::uint64_t count) {
  field.reset(new (std::nothrow) T[count == 0 ? 1 : count]);
  return field != nullptr;
}

bool obtainLevel(LevelBuffer& level, const StateStore& s) {
  const std::uint64_t slots = static_cast<std::uint64_t>(s.capacity);
  return obtain(level.remaining, slots * s.resourceCount) &&
         obtain(level.finishedSet, slots * s.blockCount) &&
         obtain(level.notStartedSet, slots * s.blockCount) &&
         obtain(level.activeList, slots * s.listCapacity) &&
         obtain(level.eligibleList, slots * s.listCapacity) &&
         obtain(level.eligibleFlags, slots * s.activityCount) && obtain(level.time, slots) &&
         obtain(level.probability, slots) && obtain(level.totalRate, slots) &&
         obtain(level.activeCount, slots) && obtain(level.eligibleCount, slots);
}

}  // namespace

std::uint64_t stateStoreBytes(int activityCount, int resourceCount, int blockCount, int capacity) {
  const std::uint64_t perSlot = 8ull * resourceCount + 2ull * sizeof(SetWord) * blockCount +
                                2ull * sizeof(int) * activityCount + activityCount + 3 * 8 + 2 * 4;
  // Charges four entries per slot, above the power of two createStateIndex picks for larger
  // capacities: 400 against 256 for a capacity of 100.
  const std::uint64_t index = 2ull * capacity * sizeof(StateIndexEntry) * 2;
  return 2ull * capacity * perSlot + index + 16ull * activityCount;
}

StoreCreation createStateStore(StateStore& store, int activityCount, int resourceCount,
                               int blockCount, int capacity, std::uint64_t memoryBudget) {
  // Checked before any field changes, so a refusal here leaves the store as it was; a later
  // failure leaves it partly filled.
  if (stateStoreBytes(activityCount, resourceCount, blockCount, capacity) > memoryBudget)
    return StoreCreation::tooLarge;
  store.activityCount = activityCount;
  store.resourceCount = resourceCount;
  store.blockCount = blockCount;
  store.listCapacity = activityCount;
  store.capacity = capacity;
  for (LevelBuffer& level : store.level)
    if (!obtainLevel(level, store)) return StoreCreation::tooLarge;
  // The index is a vector, which throws when memory runs out, unlike the arrays above.
  try {
    store.index = createStateIndex(capacity);
  } catch (const std::bad_alloc&) {
    return StoreCreation::tooLarge;
  }
  return StoreCreation::created;
}

namespace {

bool sameKey(const StateStore& store, int buffer, int slot, ConstActivitySet set,
             ConstActivitySet notStarted) {
  if (!equals(finishedSetOf(store, buffer, slot), set, store.blockCount)) return false;
  // Under finishedSet the second set is never read, so callers may pass null for it.
  return store.key == StateKey::finishedSet ||
         equals(notStartedSetOf(store, buffer, slot), notStarted, store.blockCount);
}

}  // namespace

std::uint32_t keyHash(const StateStore& store, ConstActivitySet set, ConstActivitySet notStarted) {
  const std::uint32_t finished = hashSet(set, store.blockCount);
  if (store.key == StateKey::finishedSet) return finished;
  // The factor makes the two sets count differently: with a bare exclusive or, swapped sets would
  // collide and equal ones would give 0.
  return finished ^ (hashSet(notStarted, store.blockCount) * 0x9E3779B1u);
}

int scanState(const StateStore& store, int buffer, ConstActivitySet set,
              ConstActivitySet notStarted) {
  for (int slot = 0; slot < store.level[buffer].stateCount; ++slot)
    if (sameKey(store, buffer, slot, set, notStarted)) return slot;
  return -1;
}

int findState(const StateStore& store, int buffer, ConstActivitySet set,
              ConstActivitySet notStarted) {
  return findHashedState(store, buffer, set, notStarted, keyHash(store, set, notStarted));
}

int findHashedState(const StateStore& store, int buffer, ConstActivitySet set,
                    ConstActivitySet notStarted, std::uint32_t hash) {
  // The index knows nothing of the other buffer's slots, so a probe there would compare the wrong
  // states.
  if (buffer != store.indexedBuffer) return scanState(store, buffer, set, notStarted);
  return lookupState(store.index, hash,
                     [&](int slot) { return sameKey(store, buffer, slot, set, notStarted); });
}

bool appendState(StateStore& store, int buffer) {
  // The key sets of this slot must be written already, since the hash is read from them.
  const int slot = store.level[buffer].stateCount;
  return appendHashedState(
      store, buffer,
      keyHash(store, finishedSetOf(store, buffer, slot), notStartedSetOf(store, buffer, slot)));
}

bool appendHashedState(StateStore& store, int buffer, std::uint32_t hash) {
  LevelBuffer& level = store.level[buffer];
  const int slot = level.stateCount++;
  level.written = true;
  if (buffer == store.indexedBuffer) recordState(store.index, hash, slot);
  // The slot is stored even when this returns false: with capacity 4, the fourth append succeeds
  // and reports the level full. Another append would need a slot that does not exist.
  return level.stateCount < store.capacity;
}

int findHashedFinishedSet(const StateStore& store, int buffer, ConstActivitySet set,
                          std::uint32_t hash) {
  assert(store.key == StateKey::finishedSet);
  if (buffer != store.indexedBuffer) return scanState(store, buffer, set);
  return lookupState(store.index, hash, [&](int slot) {
    return equals(finishedSetOf(store, buffer, slot), set, store.blockCount);
  });
}

void resetLevel(StateStore& store, int buffer) {
  store.level[buffer].stateCount = 0;
  // Moves the index to this buffer; clearing it next drops the entries that refer to the other
  // buffer's slots.
  store.indexedBuffer = buffer;
  clearStateIndex(store.index);
}

}  // namespace srcpsp
