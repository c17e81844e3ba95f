#include "evaluation/packed_decision.h"

#include <bit>

#include "evaluation/state_code.h"
#include "policy/packed_amounts.h"

namespace srcpsp {
namespace {

// Whether every transitive predecessor of x has finished, on one or two
// words without a branch on the sets.
inline bool predecessorsDone(const ChainTables& t, const BitWord* finished, int x) {
  const BitWord* mask = &t.predecessorMask[static_cast<std::size_t>(x) * t.words];
  BitWord missing = mask[0] & ~finished[0];
  if (t.words > 1) missing |= mask[1] & ~finished[1];
  return missing == 0;
}

}  // namespace

PackedDecision buildPackedDecision(const ChainTables& t) {
  const StartRuleTables& r = *t.rule;
  const int n = r.activityCount;
  PackedDecision d;
  d.usable = t.mode == ChainMode::exact && !t.keepsEligibleSet && n <= mostPackedActivities &&
             t.codeWords <= mostPackedCodeWords && amountsPack(r);
  if (!d.usable) return d;
  d.positionWords = t.words;
  d.availability = packedAmounts(r.availability, r.resourceCount);
  d.activityAt = t.activityAt;
  d.positionOf.resize(n);
  for (int p = 0; p < n; ++p) d.positionOf[d.activityAt[p]] = p;
  d.ssPredecessors.assign(static_cast<std::size_t>(n) * t.words, 0);

  d.successorStart.assign(1, 0);
  for (int a = 0; a < n; ++a) {
    d.demand.push_back(packedRequirement(r, a));
    const SetWord* mask = r.ssPredecessorMask + static_cast<std::size_t>(a) * r.blockCount;
    for (int i = 0; i < n && r.ssPredecessorCount[a] > 0; ++i)
      if (mask[r.blockOf[i]] & r.bitOf[i])
        setBit(&d.ssPredecessors[static_cast<std::size_t>(a) * t.words], i);
    for (int s = r.successorStart[a]; s < r.successorStart[a] + r.successorCount[a]; ++s)
      d.successors.push_back(r.orderedSuccessors[s]);
    d.successorStart.push_back(static_cast<int>(d.successors.size()));
  }
  return d;
}

void packedStateOf(const ChainTables& t, const PackedDecision& d, const BitWord* key,
                   PackedState& state) {
  BitWord decoded[4];
  if (t.codeWords) decodeKey(t, key, decoded, decoded + t.words);
  for (int w = 0; w < t.codeWords; ++w) state.code[w] = key[w];
  const BitWord* finished = t.codeWords ? decoded : finishedPart(t, key);
  const BitWord* notStarted = t.codeWords ? decoded + t.words : notStartedPart(t, key);
  state.remaining = d.availability;
  for (int w = 0; w < 2; ++w) {
    state.finished[w] = w < t.words ? finished[w] : 0;
    state.notStarted[w] = w < t.words ? notStarted[w] : 0;
    state.eligible[w] = 0;
  }
  // Each candidate's test as a bit, not a branch: which pass it is
  // unpredictable.
  for (int w = 0; w < t.words; ++w) {
    for (BitWord bits = ~(finished[w] | notStarted[w]) & t.validBits[w]; bits; bits &= bits - 1)
      state.remaining -= d.demand[64 * w + std::countr_zero(bits)];
    for (BitWord bits = notStarted[w] & t.eligibleAtAll[w]; bits; bits &= bits - 1) {
      const int x = 64 * w + std::countr_zero(bits), at = d.positionOf[x];
      state.eligible[at / 64] |= BitWord{predecessorsDone(t, finished, x)} << (at % 64);
    }
  }
}

// After f completes: the amounts back, the successors of f that become
// eligible, then one pass over the eligible positions in list order: held
// back by an SS predecessor not yet started (the starts earlier in the pass
// counted), or else started where every amount fits. A coded key is the
// source's with f's digit and those of the activities started one up.
bool packedArrival(const ChainTables& t, const PackedDecision& d, const PackedState& state, int f,
                   BitWord* key) {
  BitWord finished[2] = {state.finished[0], state.finished[1]};
  BitWord notStarted[2] = {state.notStarted[0], state.notStarted[1]};
  BitWord eligible[2] = {state.eligible[0], state.eligible[1]};
  setBit(finished, f);
  const bool coded = t.codeWords > 0;
  if (coded) {
    copyWords(key, state.code, t.codeWords);
    key[t.digits.word[f]] += t.digits.power[f];
  }
  std::uint64_t remaining = state.remaining + d.demand[f];
  for (int s = d.successorStart[f]; s < d.successorStart[f + 1]; ++s) {
    const int x = d.successors[s];
    if (!hasBit(notStarted, x) || hasBit(eligible, d.positionOf[x]) ||
        !predecessorsFinished(t, finished, x))
      continue;
    setBit(eligible, d.positionOf[x]);
  }
  for (int w = 0; w < d.positionWords; ++w) {
    for (BitWord bits = eligible[w]; bits; bits &= bits - 1) {
      const int a = d.activityAt[64 * w + std::countr_zero(bits)];
      const BitWord* ss = &d.ssPredecessors[static_cast<std::size_t>(a) * t.words];
      if ((ss[0] & notStarted[0]) | (t.words > 1 ? ss[1] & notStarted[1] : 0)) continue;
      if (!takePacked(remaining, d.demand[a])) continue;
      clearBit(notStarted, a);
      if (coded) key[t.digits.word[a]] += t.digits.power[a];
    }
  }
  const bool endStarted = !hasBit(notStarted, t.activityCount - 1);
  if (coded) return endStarted;
  // One or two words each, written out: as a loop the compiler makes two
  // library copies of it.
  key[0] = finished[0], key[t.words] = notStarted[0];
  if (t.words > 1) key[1] = finished[1], key[t.words + 1] = notStarted[1];
  return endStarted;
}

}  // namespace srcpsp
