/*
 * Converts between the packed bit words in which a level stores a state and the StartContext on
 * which the rule's decisions work. A worker's ChainScratch owns the buffers, and the contexts are
 * views into them. A stored state is unpacked by deriveContext, a decision fills the second
 * context, completeInstantActivities settles activities that finish at once, and writeRecord packs
 * the result. The source's eligibility flags must be all zero before each unpacking, which
 * clearFlags restores at little cost.
 */
#include "evaluation/chain_state.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "evaluation/state_code.h"
#include "evaluation/state_decision.h"

namespace srcpsp {
namespace {

// The rule's sets hold 16 activities a word, the chain's 64.
void toRuleSet(const BitWord* set, int blockCount, SetWord* ruleSet) {
  // Four rule blocks fill one chain word, lowest bits first: block 5 is bits 16 to 31 of word 1.
  for (int b = 0; b < blockCount; ++b)
    ruleSet[b] = static_cast<SetWord>((set[b / 4] >> (16 * (b % 4))) & 0xFFFF);
}

void fromRuleSet(const SetWord* ruleSet, int blockCount, int words, BitWord* set) {
  // Cleared first because the blocks are ORed in; bits past the last block stay zero, so equal
  // sets give equal words and hence equal keys.
  std::fill(set, set + words, BitWord{0});
  for (int b = 0; b < blockCount; ++b) set[b / 4] |= BitWord{ruleSet[b]} << (16 * (b % 4));
}

// The eligible activities, by decreasing rank: those the record keeps, or
// else those not started that a completion makes eligible at all and whose
// every transitive predecessor has finished.
void deriveEligible(const ChainTables& t, const BitWord* record, StartContext& c) {
  const int* rank = t.rule->priorityRank;
  const BitWord* among = t.keepsEligibleSet ? eligiblePart(t, record) : t.eligibleAtAll.data();
  const BitWord* notStarted = notStartedPart(t, record);
  c.eligibleCount = 0;
  for (int w = 0; w < t.words; ++w) {
    for (BitWord bits = notStarted[w] & among[w]; bits != 0; bits &= bits - 1) {
      const int x = 64 * w + std::countr_zero(bits);
      // Without a kept set, the candidates are only activities that could become eligible, so each
      // must still pass the test on its predecessors.
      if (!t.keepsEligibleSet && !predecessorsFinished(t, finishedPart(t, record), x)) continue;
      int at = c.eligibleCount++;
      // Insertion sort by decreasing rank. The comparison is strict, so activities of equal rank
      // keep their index order and the list is the same each time the record is read.
      for (; at > 0 && rank[c.eligibleList[at - 1]] < rank[x]; --at)
        c.eligibleList[at] = c.eligibleList[at - 1];
      c.eligibleList[at] = x;
      c.eligibleFlags[x] = 1;
    }
  }
}

// Fits 64 bits up to m = 20; 21! would wrap.
std::uint64_t factorial(int m) {
  std::uint64_t f = 1;
  for (int i = 2; i <= m; ++i) f *= static_cast<std::uint64_t>(i);
  return f;
}

// The start order of the activities in progress as a number: for each in
// turn, how many after it stand lower in index order, in mixed radix.
std::uint64_t orderCode(const int* startOrder, int m) {
  // Activities started in the order 7, 2, 5: two later ones are lower than 7, giving 2 * 2! = 4,
  // and none is lower than 2 or 5, so the code is 4. The codes of m activities run from 0 to m! -
  // 1.
  std::uint64_t code = 0;
  for (int i = 0; i < m; ++i) {
    int lower = 0;
    for (int j = i + 1; j < m; ++j) lower += startOrder[j] < startOrder[i];
    code += static_cast<std::uint64_t>(lower) * factorial(m - 1 - i);
  }
  return code;
}

// The start order back from the code and the activities in index order.
void decodeOrder(std::uint64_t code, int* inIndexOrder, int m, int* startOrder) {
  for (int i = 0; i < m; ++i) {
    const std::uint64_t f = factorial(m - 1 - i);
    const int pick = static_cast<int>(code / f);
    code %= f;
    startOrder[i] = inIndexOrder[pick];
    // Closes the gap left by the pick so the rest stays ascending; this uses up inIndexOrder. Code
    // 4 over 2, 5, 7 picks index 4 / 2! = 2, which is 7, and then 2 and 5 with remainder 0.
    std::copy(inIndexOrder + pick + 1, inIndexOrder + (m - i), inIndexOrder + pick);
  }
}

double storedRate(const ChainTables& t, const BitWord* record) {
  double rate;
  // Counted from the end of the key, one word past the order code. writeRecord reaches the same
  // word as orderWord(t) + 1 from the record's start, which agrees where keyWords equals t.words.
  std::memcpy(&rate, record + t.keyWords + orderWord(t) - t.words + 1, sizeof rate);
  return rate;
}

}  // namespace

ChainScratch createChainScratch(const ChainTables& t) {
  const StartRuleTables& r = *t.rule;
  const std::size_t n = r.activityCount, blocks = r.blockCount, K = r.resourceCount;
  ChainScratch s;
  for (auto* list : {&s.eligible, &s.active, &s.newly, &s.intoEligible, &s.intoActive})
    list->assign(n, 0);
  // Zero at the start, as deriveEligible only ever sets flags.
  s.flags.assign(n, 0);
  s.intoFlags.assign(n, 0);
  for (auto* set :
       {&s.finished, &s.notStarted, &s.finishedAfter, &s.intoFinished, &s.intoNotStarted})
    set->assign(blocks, 0);
  s.remaining.assign(K, 0.0);
  s.intoRemaining.assign(K, 0.0);
  s.record.assign(t.keyWords + t.payloadWords, 0);
  // The held buffers stay empty without instant activities, so the loop of
  // completeInstantActivities may be entered only when hasInstant is set.
  if (!t.hasInstant) return s;
  s.heldEligible.assign(n, 0);
  s.heldActive.assign(n, 0);
  s.heldFlags.assign(n, 0);
  s.heldFinished.assign(blocks, 0);
  s.heldNotStarted.assign(blocks, 0);
  s.heldRemaining.assign(K, 0.0);
  return s;
}

// The context borrows the scratch's buffers and starts with both counts at zero; a second call
// gives a view of the same storage, not a copy.
StartContext sourceContext(ChainScratch& s) {
  return StartContext{s.eligible.data(), 0,
                      s.flags.data(),    s.notStarted.data(),
                      s.finished.data(), s.remaining.data(),
                      s.active.data(),   0};
}

StartContext intoContext(ChainScratch& s) {
  return StartContext{s.intoEligible.data(), 0,
                      s.intoFlags.data(),    s.intoNotStarted.data(),
                      s.intoFinished.data(), s.intoRemaining.data(),
                      s.intoActive.data(),   0};
}

double deriveContext(const ChainTables& t, const BitWord* stored, StartContext& c) {
  const StartRuleTables& r = *t.rule;
  BitWord decoded[2 * mostCodedSetWords];
  // Coded keys are expanded into the two sets, finished first, then not started.
  if (t.codeWords) decodeKey(t, stored, decoded, decoded + t.words);
  const BitWord* record = t.codeWords ? decoded : stored;
  const int K = r.resourceCount;
  toRuleSet(finishedPart(t, record), r.blockCount, c.finishedSet);
  toRuleSet(notStartedPart(t, record), r.blockCount, c.notStartedSet);
  BitWord inProgress[16];
  std::vector<BitWord> wide;
  BitWord* active = t.words <= 16 ? inProgress : (wide.resize(t.words), wide.data());
  // In progress is whatever is neither finished nor unstarted; validBits masks off the bits that
  // belong to no activity.
  for (int w = 0; w < t.words; ++w)
    active[w] = ~(finishedPart(t, record)[w] | notStartedPart(t, record)[w]) & t.validBits[w];
  c.activeCount = 0;
  double rate = 0.0;
  const bool derivesAmounts = !t.storesRemaining;
  if (derivesAmounts)
    for (int k = 0; k < K; ++k) c.remaining[k] = r.availability[k];
  // Bits come in increasing index, so activeList is in index order here, which decodeOrder needs
  // as its input.
  forEachBit(active, t.words, [&](int i) {
    c.activeList[c.activeCount++] = i;
    rate += r.rate[i];
    if (!derivesAmounts) return;
    const double* need = r.requirement + static_cast<std::size_t>(i) * K;
    for (int k = 0; k < K; ++k) c.remaining[k] -= need[k];
  });
  deriveEligible(t, record, c);
  if (t.mode == ChainMode::exact) return rate;
  // Taken from stored, not record: a decoded key holds only the two sets and has no payload behind
  // it.
  const BitWord* payload = stored + t.keyWords;
  const int order = orderWord(t) - t.words;
  // Large enough because writeRecord refuses a merged state with more than mostOrdered activities
  // in progress.
  int inIndexOrder[mostOrdered];
  std::copy(c.activeList, c.activeList + c.activeCount, inIndexOrder);
  decodeOrder(payload[order], inIndexOrder, c.activeCount, c.activeList);
  if (t.storesRemaining) std::memcpy(c.remaining, payload + order + 2, sizeof(double) * K);
  // The rate as it was written, which may differ in its last bits from the sum taken above in
  // index order.
  return storedRate(t, stored);
}

// Resets only the flags named in the eligible list, so it must run before that list or its count
// is overwritten.
void clearFlags(StartContext& c) {
  for (int p = 0; p < c.eligibleCount; ++p) c.eligibleFlags[c.eligibleList[p]] = 0;
}

bool writeRecord(const ChainTables& t, const StartContext& c, double totalRate, BitWord* record) {
  const StartRuleTables& r = *t.rule;
  // A coded record consists of its key alone; totalRate and the start order are not kept.
  if (t.codeWords) {
    BitWord sets[2 * mostCodedSetWords];
    fromRuleSet(c.finishedSet, r.blockCount, t.words, sets);
    fromRuleSet(c.notStartedSet, r.blockCount, t.words, sets + t.words);
    encodeKey(t, sets, sets + t.words, record);
    return true;
  }
  fromRuleSet(c.finishedSet, r.blockCount, t.words, record);
  fromRuleSet(c.notStartedSet, r.blockCount, t.words, record + t.words);
  if (t.keepsEligibleSet) {
    BitWord* eligible = record + 2 * t.words;
    std::fill(eligible, eligible + t.words, BitWord{0});
    for (int p = 0; p < c.eligibleCount; ++p) setBit(eligible, c.eligibleList[p]);
  }
  if (t.mode == ChainMode::exact) return true;
  // The sets are already written at this point, so after false the record is incomplete and must
  // not be stored.
  if (c.activeCount > mostOrdered) return false;
  BitWord* order = record + orderWord(t);
  order[0] = orderCode(c.activeList, c.activeCount);
  std::memcpy(order + 1, &totalRate, sizeof totalRate);
  if (t.storesRemaining) std::memcpy(order + 2, c.remaining, sizeof(double) * r.resourceCount);
  return true;
}

bool endStarted(const ChainTables& t, const StartContext& c) {
  const int end = t.activityCount - 1;
  const StartRuleTables& r = *t.rule;
  // True whether the end activity is in progress or finished, as either takes it out of the
  // not-started set.
  return !(c.notStartedSet[r.blockOf[end]] & r.bitOf[end]);
}

int firstInstant(const ChainTables& t, const StartContext& c) {
  // Gives the position in activeList, not the activity's number, since decideArrival takes the
  // completion by position.
  for (int p = 0; p < c.activeCount; ++p)
    if (hasBit(t.instant.data(), c.activeList[p])) return p;
  return -1;
}

void completeInstantActivities(const ChainTables& t, ChainScratch& s, StartContext& into) {
  const StartRuleTables& r = *t.rule;
  // One activity completes per round, and the search restarts because the decision may have
  // started further instant ones.
  for (int p = firstInstant(t, into); p >= 0; p = firstInstant(t, into)) {
    // The state is copied out first: decideArrival reads its source while it writes into the
    // buffers that into occupies.
    StartContext held{s.heldEligible.data(),   into.eligibleCount,    s.heldFlags.data(),
                      s.heldNotStarted.data(), s.heldFinished.data(), s.heldRemaining.data(),
                      s.heldActive.data(),     into.activeCount};
    std::copy(into.eligibleList, into.eligibleList + into.eligibleCount, held.eligibleList);
    std::copy(into.activeList, into.activeList + into.activeCount, held.activeList);
    std::copy(into.eligibleFlags, into.eligibleFlags + r.activityCount, held.eligibleFlags);
    copyFrom(held.finishedSet, into.finishedSet, r.blockCount);
    copyFrom(held.notStartedSet, into.notStartedSet, r.blockCount);
    std::copy(into.remaining, into.remaining + r.resourceCount, held.remaining);
    const int f = held.activeList[p];
    copyFrom(s.finishedAfter.data(), held.finishedSet, r.blockCount);
    s.finishedAfter[r.blockOf[f]] |= r.bitOf[f];
    into = intoContext(s);
    // The rate returned is dropped, so a total rate taken before this call describes the state
    // before these completions.
    decideArrival(r, held, 0.0, p, s.finishedAfter.data(), into, s.newly.data());
  }
}

}  // namespace srcpsp
