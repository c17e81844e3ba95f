#include "evaluation/state_generation.h"

#include <algorithm>
#include <cstring>

namespace srcpsp {
namespace {

struct Level {
  int current = 0;  // the buffer processed
  int next = 1;     // the buffer filled
};

void writeInitialState(StateStore& store, const StartRuleTables& t) {
  LevelBuffer& level = store.level[0];
  level.stateCount = 1;
  level.written = true;
  store.level[1].written = false;  // a store may serve several generations
  resetLevel(store, 1);
  level.time[0] = 0.0;
  level.probability[0] = 1.0;
  level.totalRate[0] = 0.0;
  StartContext c = emptyContextOf(store, 0, 0);
  double& totalRate = level.totalRate[0];
  initialDecision(t, c, [&](int a) { totalRate = t.rate[a] + totalRate; });
  storeCounts(store, 0, 0, c);
}

void mergeArrival(LevelBuffer& to, int target, double pIn, double arrivalTime) {
  const double pOld = to.probability[target];
  const double pNew = pOld + pIn;
  to.time[target] = (pOld / pNew) * to.time[target] + arrivalTime * (pIn / pNew);
  to.probability[target] = pNew;
}

// Asks the memory for the first lines of a slot's lists and sets (to write
// when write is 1), a slot ahead of their use. Inlined by force: a call of a
// function that only prefetches would be dropped as having no effect.
template <int write>
[[gnu::always_inline]] inline void prefetchSlot(const StateStore& store, int buffer, int slot) {
  const StartContext c = emptyContextOf(store, buffer, slot);
  __builtin_prefetch(c.remaining, write);
  __builtin_prefetch(c.finishedSet, write);
  __builtin_prefetch(c.notStartedSet, write);
  __builtin_prefetch(c.activeList, write);
  __builtin_prefetch(c.eligibleList, write);
  if (store.listCapacity > 16) __builtin_prefetch(c.eligibleList + 16, write);
  for (int at = 0; at < store.activityCount; at += 64)
    __builtin_prefetch(c.eligibleFlags + at, write);
}

// The state reached from slot s of the current level by the completion at
// position j of its activeList, written into the next free slot.
void createState(StateStore& store, const StartRuleTables& t, Level level, int s, int j,
                 double factor, double meanStep) {
  const LevelBuffer& from = store.level[level.current];
  LevelBuffer& to = store.level[level.next];
  const int u = to.stateCount;
  const StartContext source = contextOf(store, level.current, s);
  StartContext c = emptyContextOf(store, level.next, u);
  const int f = source.activeList[j];
  const double* need = t.requirement + slotOffset(f, t.resourceCount);
  for (int k = 0; k < t.resourceCount; ++k) c.remaining[k] = source.remaining[k] + need[k];
  copyFrom(c.finishedSet, store.candidateFinishedSet.data(), t.blockCount);
  copyFrom(c.notStartedSet, source.notStartedSet, t.blockCount);
  for (int p = 0; p < source.activeCount; ++p)
    if (p != j) c.activeList[c.activeCount++] = source.activeList[p];
  std::memcpy(c.eligibleFlags, source.eligibleFlags, static_cast<std::size_t>(t.activityCount));
  to.time[u] = from.time[s] + meanStep;
  to.probability[u] = from.probability[s] * factor;
  double& totalRate = to.totalRate[u];
  totalRate = from.totalRate[s] - t.rate[f];
  int* newly = store.newlyEligible.data();
  const int newCount = collectNewlyEligible(t, c, f, newly);
  c.eligibleCount =
      mergeEligible(t, source.eligibleList, source.eligibleCount, newly, newCount, c.eligibleList);
  startEligible(t, c, [&](int a) { totalRate = t.rate[a] + totalRate; });
  compactEligible(c);
  storeCounts(store, level.next, u, c);
  if (u + 1 < store.capacity) prefetchSlot<1>(store, level.next, u + 1);
}

// The hashes of the finished sets that the transitions of slot s reach, in
// activeList order. Called one slot ahead: the index entries and the slot's
// own lines are asked for here and arrive while the slot before is processed.
void hashTransitions(const StateStore& store, const StartRuleTables& t, Level level, int s,
                     std::uint32_t* hashes) {
  const StartContext source = contextOf(store, level.current, s);
  const std::uint32_t sourceHash = hashSet(source.finishedSet, t.blockCount);
  prefetchSlot<0>(store, level.current, s);
  for (int j = 0; j < source.activeCount; ++j) {
    const int f = source.activeList[j], b = t.blockOf[f];
    const SetWord word = source.finishedSet[b];
    hashes[j] = rehashWord(sourceHash, b, word, word | t.bitOf[f]);
    prefetchEntry(store.index, hashes[j]);
  }
}

// All transitions of slot s; false when a new state filled the next level.
bool processState(StateStore& store, const StartRuleTables& t, Level level, int s,
                  const std::uint32_t* hashes, StateLookup lookup) {
  const LevelBuffer& from = store.level[level.current];
  const double lambda = from.totalRate[s];
  const double meanStep = 1.0 / lambda;
  const StartContext source = contextOf(store, level.current, s);
  ActivitySet candidate = store.candidateFinishedSet.data();
  for (int j = 0; j < source.activeCount; ++j) {
    const int f = source.activeList[j];
    const double factor = t.rate[f] / lambda;
    copyFrom(candidate, source.finishedSet, t.blockCount);
    candidate[t.blockOf[f]] |= t.bitOf[f];
    const int target = lookup == StateLookup::indexed
                           ? findHashedState(store, level.next, candidate, hashes[j])
                           : scanState(store, level.next, candidate);
    if (target >= 0) {
      mergeArrival(store.level[level.next], target, from.probability[s] * factor,
                   from.time[s] + meanStep);
      continue;
    }
    createState(store, t, level, s, j, factor, meanStep);
    if (!appendState(store, level.next)) return false;
  }
  return true;
}

// The states of the current level in slot order; false on overflow.
bool processLevel(StateStore& store, const StartRuleTables& t, Level level, StateLookup lookup) {
  const int states = store.level[level.current].stateCount;
  std::uint32_t* hashes = store.transitionHash.data();
  std::uint32_t* nextHashes = hashes + t.activityCount;
  if (states > 0) hashTransitions(store, t, level, 0, hashes);
  for (int s = 0; s < states; ++s) {
    if (s + 1 < states) hashTransitions(store, t, level, s + 1, nextHashes);
    if (!processState(store, t, level, s, hashes, lookup)) return false;
    std::swap(hashes, nextHashes);
  }
  return true;
}

}  // namespace

Generation generateStates(StateStore& store, const StartRuleTables& tables, std::ostream* progress,
                          StateLookup lookup) {
  writeInitialState(store, tables);
  Level level;
  Generation generation;
  generation.largestLevel = 1;
  generation.totalStates = 1;
  for (;;) {
    if (!processLevel(store, tables, level, lookup)) {
      generation.overflow = true;
      generation.currentBuffer = level.current;
      return generation;
    }
    const int created = store.level[level.next].stateCount;
    generation.largestLevel = std::max(generation.largestLevel, created);
    generation.totalStates += created;
    resetLevel(store, level.current);
    std::swap(level.current, level.next);
    ++generation.levels;
    if (progress) *progress << "[" << generation.levels << "]" << std::flush;
    if (store.level[level.current].stateCount == 0) break;
  }
  generation.currentBuffer = level.current;
  return generation;
}

}  // namespace srcpsp
