// The merged chain's expander (the dialogue's generation step on compact
// records) and its results.
#include <algorithm>

#include "evaluation/chain_engine.h"
#include "evaluation/merged_chain.h"

namespace srcpsp {
namespace {

// The merged chain as the dialogue's generation forms it: every completion
// in start order, the factor and mean step of the total rate kept, the
// arrival's probability and entry time.
void expandMerged(const Chain& chain, const BitWord* record, std::uint64_t position,
                  ChainScratch& s, ChunkWork& out) {
  const ChainTables& t = chain.t;
  const StartRuleTables& r = *t.rule;
  const double* values = valuesOf(t, record);
  StartContext source = sourceContext(s);
  const double lambda = deriveContext(t, record, source);
  const double meanStep = 1.0 / lambda;
  if (source.activeCount == 0 && !isEmpty(source.notStartedSet, r.blockCount))
    out.stall += values[0];
  // An instant activity in progress is the state's one completion, with
  // probability 1 and no time.
  const int instant = t.hasInstant ? firstInstant(t, source) : -1;
  for (int j = 0; j < source.activeCount; ++j) {
    if (instant >= 0 && j != instant) continue;
    const int f = source.activeList[j];
    StartContext into;
    const double rate = decideCompletion(t, s, source, lambda, j, into);
    if (!writeRecord(t, into, rate, s.record.data())) out.unordered = true;
    const double arrival[3] = {instant >= 0 ? values[0] : values[0] * (r.rate[f] / lambda),
                               instant >= 0 ? values[1] : values[1] + meanStep, 0.0};
    addArrival(out, t, s.record.data(), arrival, position * r.activityCount + j);
  }
  clearFlags(source);
}

}  // namespace

MergedChainResult evaluateMergedChain(const StartRuleTables& rule, const ChainLimits& limits,
                                      WorkerPool* pool) {
  MergedChainResult result;
  const ChainTables tables = buildChainTables(rule, ChainMode::merged);
  Chain chain(tables, limits, pool, expandMerged);
  if (!prepareChain(chain)) return result.status = ChainStatus::tooLarge, result;
  const LevelRun run = runLevels(chain);
  result.status = run.halted != ChainStatus::ok ? run.halted
                  : run.fits                    ? ChainStatus::ok
                  : chain.unordered             ? ChainStatus::tooLarge
                                                : ChainStatus::overflow;
  result.message = run.message;
  result.startOrderTooLong = chain.unordered;
  result.levels = run.fits ? run.levels : std::max(run.levels - 1, 0);
  result.largestLevel = run.largestLevel;
  result.totalStates = run.totalStates;
  result.probability = run.reported[0];
  result.time = run.reported[1];
  result.stallProbability = chain.stall;
  result.peakBytes = chain.meter.peak;
  return result;
}

}  // namespace srcpsp
