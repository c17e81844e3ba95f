#pragma once

#include <cstring>

#include "policy/start_rule.h"
#include "policy/start_tables.h"

namespace srcpsp {

// The decide step of a transition: from the state source, whose totalRate
// is sourceRate, the completion of the activity at position j of its
// activeList, with finishedAfter its finished set then. Writes the state
// the start rule then leaves into `into` (storage for one state, counts
// ignored): the amounts given back, the lists without the activity, the
// newly eligible merged in, and the starts of the decision. Returns the
// state's totalRate, kept by additions and subtractions in this order.
// newlyEligible: room for the successors of one activity.
inline double decideArrival(const StartRuleTables& t, const StartContext& source, double sourceRate,
                            int j, ConstActivitySet finishedAfter, StartContext& into,
                            int* newlyEligible) {
  const int f = source.activeList[j];
  const double* need = t.requirement + static_cast<std::size_t>(f) * t.resourceCount;
  for (int k = 0; k < t.resourceCount; ++k) into.remaining[k] = source.remaining[k] + need[k];
  copyFrom(into.finishedSet, finishedAfter, t.blockCount);
  copyFrom(into.notStartedSet, source.notStartedSet, t.blockCount);
  int kept = 0;  // a count of its own: stores to the list could alias a member
  for (int p = 0; p < source.activeCount; ++p)
    if (p != j) into.activeList[kept++] = source.activeList[p];
  into.activeCount = kept;
  std::memcpy(into.eligibleFlags, source.eligibleFlags, static_cast<std::size_t>(t.activityCount));
  double totalRate = sourceRate - t.rate[f];
  const int newCount = collectNewlyEligible(t, into, f, newlyEligible);
  into.eligibleCount = mergeEligible(t, source.eligibleList, source.eligibleCount, newlyEligible,
                                     newCount, into.eligibleList);
  startEligible(t, into, [&](int a) { totalRate = t.rate[a] + totalRate; });
  compactEligible(into);
  return totalRate;
}

}  // namespace srcpsp
