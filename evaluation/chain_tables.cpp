/*
 * Turns the start rule's tables into the record layout of a chain and the bit sets its steps read.
 * Whether the eligible set must be stored is settled first, since the sizes of key and payload
 * depend on it. The predecessor masks are then rebuilt in 64-bit words, before a code is chosen
 * for the exact chain's key, as the path code is made from them. The result points to the rule's
 * tables, which must outlive it.
 */
#include "evaluation/chain_tables.h"

#include <cmath>
#include <utility>

#include "evaluation/state_code.h"
#include "project/activity_set.h"

namespace srcpsp {
namespace {

bool inRuleSet(const StartRuleTables& t, const SetWord* set, int i) {
  return (set[t.blockOf[i]] & t.bitOf[i]) != 0;
}

// Infinite amounts and NaN fail the bound, so they count as not whole.
bool isWhole(double amount) { return std::fabs(amount) < 0x1p40 && amount == std::trunc(amount); }

// The sets' code of fewest words, where one is shorter than the sets.
void chooseCode(ChainTables& t, int phases) {
  const int n = t.activityCount;
  // The codes hold two sets only, so a stored eligible set rules them out.
  if (t.keepsEligibleSet || phases > 3 || t.words > mostCodedSetWords) return;
  if (stateCodeWords(n, phases) < t.keyWords) {
    t.keyWords = t.codeWords = stateCodeWords(n, phases);
    t.digits = digitPlaces(n, phases);
  }
  if (t.keyWords == 1) return;
  PathCode paths = pathCode(n, t.predecessorMask.data(), phases);
  if (paths.words == 0 || paths.words >= t.keyWords) return;
  t.keyWords = t.codeWords = paths.words;
  // Copied before paths is moved from; phaseOf and advancePhase read digits under either code.
  t.digits = paths.places;
  t.paths = std::move(paths);
  t.pathCoded = true;
}

}  // namespace

bool chainNeedsEligibleSet(const StartRuleTables& t) {
  const int n = t.activityCount;
  // An activity among its own transitive predecessors lies on a cycle.
  for (int i = 0; i < n; ++i)
    if (inRuleSet(t, t.predecessorMask + static_cast<std::size_t>(i) * t.blockCount, i))
      return true;
  for (int s = t.successorStart[0]; s < t.successorStart[0] + t.successorCount[0]; ++s) {
    const SetWord* mask =
        t.predecessorMask + static_cast<std::size_t>(t.orderedSuccessors[s]) * t.blockCount;
    if (!equals(mask, t.initialFinishedSet.data(), t.blockCount)) return true;
  }
  return false;
}

bool amountsAreWhole(const StartRuleTables& t) { return everyAmount(t, isWhole); }

ChainTables buildChainTables(const StartRuleTables& rule, ChainMode mode, int phases) {
  const int n = rule.activityCount;
  ChainTables t;
  t.rule = &rule;
  t.mode = mode;
  t.activityCount = n;
  t.words = (n + 63) / 64;
  t.keepsEligibleSet = chainNeedsEligibleSet(rule);
  const int sets = (t.keepsEligibleSet ? 3 : 2) * t.words;
  if (mode == ChainMode::exact) {
    t.phases = phases;
    while ((1 << t.phasePlanes) < phases) ++t.phasePlanes;
    // With n = 70, three phases and no eligible set: 4 words of sets and 2 planes of 2 words, 8 in
    // all.
    t.keyWords = sets + t.phasePlanes * t.words;
  } else {
    t.storesRemaining = !amountsAreWhole(rule);
    t.keyWords = t.words;
    // The key is the finished set, so the payload takes the other sets, then one word each for
    // start order and total rate.
    t.payloadWords = sets - t.words + 2 + (t.storesRemaining ? rule.resourceCount : 0);
  }
  t.predecessorMask.assign(static_cast<std::size_t>(n) * t.words, 0);
  for (int x = 0; x < n; ++x)
    for (int p = 0; p < n; ++p)
      if (inRuleSet(rule, rule.predecessorMask + static_cast<std::size_t>(x) * rule.blockCount, p))
        setBit(&t.predecessorMask[static_cast<std::size_t>(x) * t.words], p);
  if (mode == ChainMode::exact) chooseCode(t, phases);
  t.eligibleAtAll.assign(t.words, 0);
  for (int i = 0; i < n; ++i)
    for (int s = rule.successorStart[i]; s < rule.successorStart[i] + rule.successorCount[i]; ++s)
      if (rule.orderedSuccessors[s] != 0) setBit(t.eligibleAtAll.data(), rule.orderedSuccessors[s]);
  t.validBits.assign(t.words, 0);
  for (int i = 0; i < n; ++i) setBit(t.validBits.data(), i);
  t.instant.assign(t.words, 0);
  for (int i = 1; i + 1 < n; ++i)
    if (!(rule.rate[i] > 0.0)) setBit(t.instant.data(), i), t.hasInstant = true;
  t.activityAt.resize(n);
  // Ranks run from 1 to n without repeats: rank n lands at position 0, rank 1 at n - 1.
  for (int a = 0; a < n; ++a) t.activityAt[n - rule.priorityRank[a]] = a;
  return t;
}

}  // namespace srcpsp
