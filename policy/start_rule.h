#pragma once

#include <cassert>
#include <cstdint>
#include <cstring>

#include "policy/start_tables.h"
#include "project/activity_set.h"

namespace srcpsp {

// The start rule works in place on its caller's storage: a state of the exact
// evaluation or the one context of a simulation worker. Both lists have room
// for n entries; an activity is in at most one of them.
struct StartContext {
  int* eligibleList = nullptr;  // [0, eligibleCount), decreasing priorityRank
  int eligibleCount = 0;
  std::uint8_t* eligibleFlags = nullptr;  // [0, n): 1 exactly for the eligibleList
  ActivitySet notStartedSet = nullptr;
  ActivitySet finishedSet = nullptr;
  double* remaining = nullptr;  // [0, K)
  int* activeList = nullptr;    // [0, activeCount), in start order
  int activeCount = 0;
};

inline ConstActivitySet maskOf(const SetWord* table, int blockCount, int activity) {
  return table + static_cast<std::size_t>(activity) * blockCount;
}

// Subtracts the requirements of a resource by resource; at the first amount
// below 0.0 adds back what was taken, that resource included, and refuses.
inline bool takeResources(const StartRuleTables& t, double* remaining, int activity) {
  const int resources = t.resourceCount;
  const double* need = t.requirement + static_cast<std::size_t>(activity) * resources;
  for (int k = 0; k < resources; ++k) {
    remaining[k] -= need[k];
    if (remaining[k] < 0.0) {
      for (int back = k; back >= 0; --back) remaining[back] += need[back];
      return false;
    }
  }
  return true;
}

// One pass in list order. Every entry is tried: a lower-priority activity may
// start where a higher one did not fit, and each test sees the starts made
// earlier in the pass (an SS predecessor started earlier releases its second).
// The list does not change during the pass; onStart must not read the
// context. (The context's fields are held in locals: a store through the
// byte flags could alias them, and would have them read again each time.)
template <class OnStart>
inline void startEligible(const StartRuleTables& t, StartContext& c, OnStart&& onStart) {
  const int blocks = t.blockCount;
  const int* eligible = c.eligibleList;
  const int count = c.eligibleCount;
  std::uint8_t* flags = c.eligibleFlags;
  int* active = c.activeList;
  ActivitySet notStarted = c.notStartedSet;
  double* remaining = c.remaining;
  int started = c.activeCount;
  for (int p = 0; p < count; ++p) {
    const int a = eligible[p];
    if (t.ssPredecessorCount[a] > 0 &&
        intersects(maskOf(t.ssPredecessorMask, blocks, a), notStarted, blocks))
      continue;
    if (!takeResources(t, remaining, a)) continue;
    flags[a] = 0;
    active[started++] = a;
    notStarted[t.blockOf[a]] &= ~t.bitOf[a];
    onStart(a);
  }
  c.activeCount = started;
}

inline void compactEligible(StartContext& c) {
  int* eligible = c.eligibleList;
  const std::uint8_t* flags = c.eligibleFlags;
  const int count = c.eligibleCount;
  int kept = 0;
  for (int p = 0; p < count; ++p)
    if (flags[eligible[p]]) eligible[kept++] = eligible[p];
  c.eligibleCount = kept;
}

// The project start: activity 0 counts as finished, and each of its direct
// successors as eligible, without a predecessor test (activity 0 itself, on
// a cycle through it, has already started).
template <class OnStart>
inline void initialDecision(const StartRuleTables& t, StartContext& c, OnStart&& onStart) {
  copyFrom(c.finishedSet, t.initialFinishedSet.data(), t.blockCount);
  copyFrom(c.notStartedSet, t.initialNotStartedSet.data(), t.blockCount);
  for (int k = 0; k < t.resourceCount; ++k) c.remaining[k] = t.availability[k];
  c.activeCount = 0;
  std::memset(c.eligibleFlags, 0, static_cast<std::size_t>(t.activityCount));
  const int* first = t.orderedSuccessors + t.successorStart[0];
  c.eligibleCount = 0;
  for (int p = 0; p < t.successorCount[0]; ++p) {
    if (first[p] == 0) continue;
    c.eligibleList[c.eligibleCount++] = first[p];
    c.eligibleFlags[first[p]] = 1;
  }
  startEligible(t, c, onStart);
  compactEligible(c);
}

// After finished has completed (and is in finishedSet): its successors, in
// decreasing rank, not yet started, whose every transitive predecessor has
// finished. An activity that has started never becomes eligible again, even
// where a cycle in the file or a link from the start activity would let it.
inline int collectNewlyEligible(const StartRuleTables& t, StartContext& c, int finished,
                                int* newlyEligible) {
  const int* successor = t.orderedSuccessors + t.successorStart[finished];
  const int count = t.successorCount[finished];
  std::uint8_t* flags = c.eligibleFlags;
  const ConstActivitySet notStarted = c.notStartedSet, finishedSet = c.finishedSet;
  int found = 0;
  for (int s = 0; s < count; ++s) {
    const int x = successor[s];
    if (flags[x] || !(notStarted[t.blockOf[x]] & t.bitOf[x]) ||
        !containsAll(finishedSet, maskOf(t.predecessorMask, t.blockCount, x), t.blockCount))
      continue;
    flags[x] = 1;
    newlyEligible[found++] = x;
  }
  return found;
}

// Merges two lists of decreasing rank into result; at equal ranks the new
// entry would go first. Returns the length of result.
inline int mergeEligible(const StartRuleTables& t, const int* old, int oldCount, const int* fresh,
                         int freshCount, int* result) {
  int a = 0, b = 0, out = 0;
  while (a < oldCount && b < freshCount) {
    if (t.priorityRank[old[a]] > t.priorityRank[fresh[b]])
      result[out++] = old[a++];
    else
      result[out++] = fresh[b++];
  }
  while (a < oldCount) result[out++] = old[a++];
  while (b < freshCount) result[out++] = fresh[b++];
  return out;
}

}  // namespace srcpsp
