#include "evaluation/state_generation.h"

#include <algorithm>

#include "evaluation/state_decision.h"

namespace srcpsp {
namespace {

struct Level {
  int current = 0;  // the buffer processed
  int next = 1;     // the buffer filled
};

// What processing a level reads and changes besides the store.
struct LevelWork {
  StateStore& store;
  GenerationScratch& scratch;
  const StartRuleTables& t;
  GenerationOptions options;
  bool hasInstant = false;  // an inner activity of duration 0
  double stallProbability = 0.0;
};

// An inner activity of duration 0 (rate 0) finishes at the instant it
// starts: where one is in progress it is the state's one completion, the
// first started first, with probability 1 and no time.
bool isInstant(const StartRuleTables& t, int a) {
  return a > 0 && a + 1 < t.activityCount && !(t.rate[a] > 0.0);
}

bool anyInstant(const StartRuleTables& t) {
  for (int a = 0; a < t.activityCount; ++a)
    if (isInstant(t, a)) return true;
  return false;
}

int firstInstant(const StartRuleTables& t, const StartContext& c) {
  for (int p = 0; p < c.activeCount; ++p)
    if (isInstant(t, c.activeList[p])) return p;
  return -1;
}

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

// The decide step into the next free slot of the level filled, which the
// store counts only if the commit keeps it.
void decideIntoNextSlot(LevelWork& w, Level level, int s, int j, double factor, double meanStep) {
  StateStore& store = w.store;
  const LevelBuffer& from = store.level[level.current];
  LevelBuffer& to = store.level[level.next];
  const int u = to.stateCount;
  StartContext into = emptyContextOf(store, level.next, u);
  to.totalRate[u] =
      decideArrival(w.t, contextOf(store, level.current, s), from.totalRate[s], j,
                    w.scratch.candidateFinishedSet.data(), into, w.scratch.newlyEligible.data());
  to.time[u] = from.time[s] + meanStep;
  to.probability[u] = from.probability[s] * factor;
  storeCounts(store, level.next, u, into);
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

// The commit step under the finished-set key: the lookup needs no decision,
// so it comes first and only new states are decided. False when a new state
// filled the level.
bool commitByFinishedSet(LevelWork& w, Level level, int s, int j, double factor, double meanStep,
                         std::uint32_t finishedHash) {
  StateStore& store = w.store;
  const LevelBuffer& from = store.level[level.current];
  const ConstActivitySet candidate = w.scratch.candidateFinishedSet.data();
  const int target = w.options.lookup == StateLookup::plainScan
                         ? scanState(store, level.next, candidate)
                         : findHashedFinishedSet(store, level.next, candidate, finishedHash);
  if (target >= 0) {
    mergeArrival(store.level[level.next], target, from.probability[s] * factor,
                 from.time[s] + meanStep);
    return true;
  }
  decideIntoNextSlot(w, level, s, j, factor, meanStep);
  return appendHashedState(store, level.next, finishedHash);
}

// The commit step under the key of both sets: the decision comes first, into
// the next free slot, and the state it reaches is looked up in the level
// filled and merged into, or else that slot is counted.
bool commitByBothSets(LevelWork& w, Level level, int s, int j, double factor, double meanStep) {
  StateStore& store = w.store;
  const LevelBuffer& from = store.level[level.current];
  const ConstActivitySet candidate = w.scratch.candidateFinishedSet.data();
  const ConstActivitySet notStarted =
      notStartedSetOf(store, level.next, store.level[level.next].stateCount);
  decideIntoNextSlot(w, level, s, j, factor, meanStep);
  const std::uint32_t hash = keyHash(store, candidate, notStarted);
  const int target = w.options.lookup == StateLookup::plainScan
                         ? scanState(store, level.next, candidate, notStarted)
                         : findHashedState(store, level.next, candidate, notStarted, hash);
  if (target >= 0) {
    mergeArrival(store.level[level.next], target, from.probability[s] * factor,
                 from.time[s] + meanStep);
    return true;
  }
  return appendHashedState(store, level.next, hash);
}

bool commitTransition(LevelWork& w, Level level, int s, int j, double factor, double meanStep,
                      std::uint32_t finishedHash) {
  if (w.store.key == StateKey::finishedSet)
    return commitByFinishedSet(w, level, s, j, factor, meanStep, finishedHash);
  return commitByBothSets(w, level, s, j, factor, meanStep);
}

// All transitions of slot s; false when a new state filled the next level.
bool processState(LevelWork& w, Level level, int s, const std::uint32_t* hashes) {
  const StateStore& store = w.store;
  const LevelBuffer& from = store.level[level.current];
  const double lambda = from.totalRate[s];
  const double meanStep = 1.0 / lambda;
  const StartContext source = contextOf(store, level.current, s);
  if (source.activeCount == 0 && !isEmpty(source.notStartedSet, w.t.blockCount))
    w.stallProbability += from.probability[s];
  ActivitySet candidate = w.scratch.candidateFinishedSet.data();
  const int instant = w.hasInstant ? firstInstant(w.t, source) : -1;
  const int first = instant >= 0 ? instant : 0;
  const int last = instant >= 0 ? instant + 1 : source.activeCount;
  for (int j = first; j < last; ++j) {
    const int f = source.activeList[j];
    const double factor = instant >= 0 ? 1.0 : w.t.rate[f] / lambda;
    copyFrom(candidate, source.finishedSet, w.t.blockCount);
    candidate[w.t.blockOf[f]] |= w.t.bitOf[f];
    if (!commitTransition(w, level, s, j, factor, instant >= 0 ? 0.0 : meanStep, hashes[j]))
      return false;
  }
  return true;
}

// The states of the current level in slot order; false on overflow.
bool processLevel(LevelWork& w, Level level) {
  const int states = w.store.level[level.current].stateCount;
  std::uint32_t* hashes = w.scratch.transitionHash.data();
  std::uint32_t* nextHashes = hashes + w.t.activityCount;
  if (states > 0) hashTransitions(w.store, w.t, level, 0, hashes);
  for (int s = 0; s < states; ++s) {
    if (s + 1 < states) hashTransitions(w.store, w.t, level, s + 1, nextHashes);
    if (!processState(w, level, s, hashes)) return false;
    std::swap(hashes, nextHashes);
  }
  return true;
}

// The figures of slot 0 of a level about to be reset.
void recordFirstState(const StateStore& store, int buffer, EvaluationResult& figures) {
  const double* remaining = remainingOf(store, buffer, 0);
  figures.remaining.assign(remaining, remaining + store.resourceCount);
  figures.probability = store.level[buffer].probability[0];
  figures.time = store.level[buffer].time[0];
}

}  // namespace

Generation generateStates(StateStore& store, GenerationScratch& scratch,
                          const StartRuleTables& tables, std::ostream* progress,
                          GenerationOptions options) {
  store.key = options.key;
  writeInitialState(store, tables);
  LevelWork work{store, scratch, tables, options, anyInstant(tables)};
  Level level;
  Generation generation;
  generation.largestLevel = 1;
  generation.totalStates = 1;
  // No level before the first: every resource free, no probability.
  generation.reported.remaining.assign(tables.availability,
                                       tables.availability + tables.resourceCount);
  EvaluationResult lastClosed = generation.reported;
  for (;;) {
    if (!processLevel(work, level)) {
      generation.overflow = true;
      generation.currentBuffer = level.current;
      generation.stallProbability = work.stallProbability;
      return generation;
    }
    const int created = store.level[level.next].stateCount;
    generation.largestLevel = std::max(generation.largestLevel, created);
    generation.totalStates += created;
    std::swap(generation.reported, lastClosed);
    recordFirstState(store, level.current, lastClosed);
    resetLevel(store, level.current);
    std::swap(level.current, level.next);
    ++generation.levels;
    if (progress) *progress << "[" << generation.levels << "]" << std::flush;
    if (store.level[level.current].stateCount == 0) break;
  }
  generation.currentBuffer = level.current;
  generation.stallProbability = work.stallProbability;
  return generation;
}

Generation generateStates(StateStore& store, const StartRuleTables& tables, std::ostream* progress,
                          StateLookup lookup) {
  GenerationScratch scratch =
      createGenerationScratch(store.activityCount, store.resourceCount, store.blockCount);
  return generateStates(store, scratch, tables, progress, GenerationOptions{lookup});
}

}  // namespace srcpsp
