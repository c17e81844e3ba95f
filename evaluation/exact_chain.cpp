// The exact chain's expanders: by the rule's own steps, or by the packed
// decision (packed_decision.h) where it serves the policy and no activity
// finishes at the instant it starts; each for exponential durations, or
// for Erlang durations of K phases (the key holds each phase reached), where
// an activity's K-th phase completion is its completion.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "evaluation/chain_engine.h"
#include "evaluation/exact_chain.h"
#include "evaluation/packed_decision.h"
#include "project/duration_model.h"

namespace srcpsp {
namespace {

// The exact chain: every completion of positive rate of a state with values
// (P, P E[T], P E[T^2]). The holding time is exponential with the total
// rate 1/h and independent of which activity completes, so an arrival by a
// completion of probability q adds q P, q (S1 + h P) and
// q (S2 + 2 h S1 + 2 h^2 P). An arrival where the end activity starts ends
// its path. Under K phases every phase of an activity of rate r completes
// at rate K r: the total rate is K lambda, and a phase of f comes first
// with probability r_f / lambda.
void arrivalValues(const double* values, double q, double h, double arrival[3]) {
  arrival[0] = q * values[0];
  arrival[1] = q * (values[1] + h * values[0]);
  arrival[2] = q * (values[2] + 2.0 * h * values[1] + 2.0 * h * h * values[0]);
}

// Under phases, a phase of f that is not its last: the key of the source
// with f one phase further. False where the phase is f's last (or there
// are no phases): f completes.
template <bool phased>
bool phaseAdvance(const ChainTables& t, const BitWord* record, int f, BitWord* key) {
  if (!phased || phaseOf(t, record, f) + 1 == t.phases) return false;
  copyWords(key, record, t.keyWords);
  advancePhase(t, key, f);
  return true;
}

void recodeFromSource(const ChainTables& t, const BitWord* record, int f, BitWord* key) {
  BitWord from[2 * mostCodedSetWords], into[2 * mostCodedSetWords];
  decodeKey(t, record, from, from + t.words);
  decodeKey(t, key, into, into + t.words);
  copyWords(key, record, t.keyWords);
  key[t.digits.word[f]] += t.digits.power[f];
  const BitWord finishing = static_cast<BitWord>(t.phases + 1);
  for (int w = 0; w < t.words; ++w)
    for (BitWord bits = from[t.words + w] & ~into[t.words + w]; bits; bits &= bits - 1) {
      const int a = 64 * w + std::countr_zero(bits);
      const bool instant = hasBit(into, a);
      key[t.digits.word[a]] += (instant ? finishing : 1) * t.digits.power[a];
    }
}

// Under phases, the phases of the key written for f's completion: those of
// the source without f (every activity started then begins at phase 0). A
// coded key is the source's with the digits moved: f's from its last phase
// to finished, those started from not started to the first phase, and the
// instant ones from not started to finished.
template <bool phased>
void keepPhases(const ChainTables& t, const BitWord* record, int f, BitWord* key) {
  if (!phased) return;
  if (t.codeWords) return recodeFromSource(t, record, f, key);
  std::memcpy(phasePlane(t, key, 0), phasePlane(t, record, 0),
              sizeof(BitWord) * t.phasePlanes * t.words);
  clearPhase(t, key, f);
}

template <bool phased>
void expandByRule(const Chain& chain, const BitWord* record, std::uint64_t position,
                  ChainScratch& s, ChunkWork& out) {
  const ChainTables& t = chain.t;
  const StartRuleTables& r = *t.rule;
  const double* values = valuesOf(t, record);
  StartContext source = sourceContext(s);
  const double lambda = deriveContext(t, record, source);
  if (!(lambda > 0.0)) out.stall += values[0];
  const double h = phased ? 1.0 / (t.phases * lambda) : 1.0 / lambda;
  for (int j = 0; lambda > 0.0 && j < source.activeCount; ++j) {
    const int f = source.activeList[j];
    if (!(r.rate[f] > 0.0)) continue;
    double arrival[3];
    arrivalValues(values, r.rate[f] / lambda, h, arrival);
    if (phaseAdvance<phased>(t, record, f, s.record.data())) {
      addArrival(out, t, s.record.data(), arrival, position * r.activityCount + f);
      continue;
    }
    StartContext into;
    decideCompletion(t, s, source, lambda, j, into);
    if (t.hasInstant) completeInstantActivities(t, s, into);
    writeRecord(t, into, 0.0, s.record.data());
    keepPhases<phased>(t, record, f, s.record.data());
    addArrival(out, t, s.record.data(), arrival, position * r.activityCount + f);
    if (endStarted(t, into)) markEndArrival(out);
  }
  clearFlags(source);
}

// The same with the packed decision: the activities in progress in index
// order, their rates summed in that order, and for each completion the key
// it leads to.
template <bool phased>
void expandPacked(const Chain& chain, const BitWord* record, std::uint64_t position,
                  ChainScratch& s, ChunkWork& out) {
  const ChainTables& t = chain.t;
  const PackedDecision& d = *static_cast<const PackedDecision*>(chain.expanderTables);
  const StartRuleTables& r = *t.rule;
  const double* values = valuesOf(t, record);
  PackedState state;
  packedStateOf(t, d, record, state);
  int active[128], count = 0;
  double lambda = 0.0;
  for (int w = 0; w < t.words; ++w)
    for (BitWord bits = ~(state.finished[w] | state.notStarted[w]) & t.validBits[w]; bits;
         bits &= bits - 1) {
      active[count] = 64 * w + std::countr_zero(bits);
      lambda += r.rate[active[count++]];
    }
  if (!(lambda > 0.0)) return void(out.stall += values[0]);
  const double h = phased ? 1.0 / (t.phases * lambda) : 1.0 / lambda;
  for (int j = 0; j < count; ++j) {
    const int f = active[j];
    if (!(r.rate[f] > 0.0)) continue;
    double arrival[3];
    arrivalValues(values, r.rate[f] / lambda, h, arrival);
    if (phaseAdvance<phased>(t, record, f, s.record.data())) {
      addArrival(out, t, s.record.data(), arrival, position * r.activityCount + f);
      continue;
    }
    const bool ends = packedArrival(t, d, state, f, s.record.data());
    if (!t.codeWords) keepPhases<phased>(t, record, f, s.record.data());  // a code keeps them
    addArrival(out, t, s.record.data(), arrival, position * r.activityCount + f);
    if (ends) markEndArrival(out);
  }
}

ChainExpander chooseExpander(bool byPacked, bool phased) {
  if (phased) return byPacked ? expandPacked<true> : expandByRule<true>;
  return byPacked ? expandPacked<false> : expandByRule<false>;
}

}  // namespace

ExactChainResult runExactChain(const StartRuleTables& rule, const ChainLimits& limits,
                               WorkerPool* pool, LevelRun (*runner)(Chain&, void*), void* context) {
  ExactChainResult result;
  const int phases = rule.durations ? std::max(chainPhases(*rule.durations), 1) : 1;
  const ChainTables tables = buildChainTables(rule, ChainMode::exact, phases);
  PackedDecision packed;
  if (!limits.ruleDecisions) packed = buildPackedDecision(tables);
  const bool byPacked = packed.usable && !tables.hasInstant;
  Chain chain(tables, limits, pool, chooseExpander(byPacked, tables.phasePlanes > 0));
  chain.expanderTables = &packed;
  if (!prepareChain(chain)) return result.status = ChainStatus::tooLarge, result;
  const LevelRun run = runner(chain, context);
  result.status = run.fits ? ChainStatus::ok : ChainStatus::overflow;
  result.stateBound = !run.fits && !chain.outOfMemory;
  result.levels = run.levels;
  result.largestLevel = run.largestLevel;
  result.totalStates = run.totalStates;
  result.peakBytes = chain.meter.peak;
  if (run.halted != ChainStatus::ok) {
    result.status = run.halted, result.stateBound = false, result.message = run.message;
    return result;
  }
  result.finishProbability = chain.end[0];
  result.stallProbability = chain.stall;
  if (!(chain.end[0] > 0.0)) return result;
  result.meanMakespan = chain.end[1] / chain.end[0];
  const double variance = chain.end[2] / chain.end[0] - result.meanMakespan * result.meanMakespan;
  result.standardDeviation = std::sqrt(std::max(variance, 0.0));
  return result;
}

ExactChainResult evaluateExactChain(const StartRuleTables& rule, const ChainLimits& limits,
                                    WorkerPool* pool) {
  const auto local = [](Chain& chain, void*) { return runLevels(chain); };
  return runExactChain(rule, limits, pool, local, nullptr);
}

}  // namespace srcpsp
