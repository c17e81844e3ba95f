// The forward pass: the decision states of level i + 1 from those of level
// i. Each completion of a state gives a state before the decision (F plus
// the completed activity, A without it); the decision states of that F are
// then every set of its open activities that fits and holds one of those
// sets (a policy may start any subset of the eligible activities that fits,
// so the states are closed upwards within the sets that fit, and a set that
// fits keeps fitting when an activity is taken out). The arrivals go to
// partitions by the hash of F, in per-worker buffers; each partition groups
// them by F and orders the groups by F and each group's states by mask, so
// the level's content and order do not depend on the threads. A
// level whose arrivals would not fit the budget at once is generated in
// rounds, each round keeping the arrivals of some partitions.
#include "optimum/forward_pass.h"

#include <algorithm>

#include "optimum/level_generation.h"

namespace srcpsp {
namespace {

// The partitions from first on whose arrivals fit room in one round.
int roundEnd(const PartitionCounts& arrivals, int first, std::uint64_t room) {
  std::uint64_t bytes = 0;
  int last = first;
  for (; last < levelPartitions; ++last) {
    bytes += arrivals[last] * sizeof(Arrival) * roundFactor;
    if (bytes > room) break;
  }
  return last;
}

// The next level in rounds of partitions, each round's arrivals counted
// before they are generated to fit the memory left; false, with need the
// bytes counted, as soon as the level cannot fit.
bool generateLevel(LevelGeneration& gen, const StateLevel& level, const ForwardLimits& limits,
                   const Held& held, std::uint64_t& need, StateLevel& next) {
  const PartitionCounts arrivals = arrivalCounts(gen, level);
  for (int first = 0; first < levelPartitions;) {
    const std::uint64_t inUse = held.keys + partBytes(gen);
    const std::uint64_t room = limits.budget > inUse ? limits.budget - inUse : 0;
    const int last = roundEnd(arrivals, first, room);
    if (last == first)
      return need = std::max(need, inUse + arrivals[first] * sizeof(Arrival) * roundFactor), false;
    generateRound(gen, level, first, last);
    need = std::max(need, inUse + 2 * bufferBytes(gen));
    buildPartitions(gen, first, last);
    if (gen.tooManyOpen) return true;
    need = std::max(need, levelNeed(gen, limits, held));
    if (need > limits.budget) return false;
    first = last;
  }
  assembleLevel(gen, next);
  return true;
}

}  // namespace

bool generateInProcess(LevelGeneration& gen, const StateLevel* level, const ForwardLimits& limits,
                       const Held& held, std::uint64_t& need, StateLevel& next, void*) {
  if (!level) {
    firstArrival(gen);
    buildPartitions(gen, 0, levelPartitions);
    if (!gen.tooManyOpen) assembleLevel(gen, next);
    return true;
  }
  return generateLevel(gen, *level, limits, held, need, next);
}

long long sumInProcess(long long value, void*) { return value; }

ForwardRun runForwardPass(const OptimumModel& model, const ForwardLimits& limits, WorkerPool* pool,
                          std::vector<StateLevel>& levels) {
  return runForwardPassWith(model, limits, pool, levels, LevelSteps{});
}

ForwardRun runForwardPassWith(const OptimumModel& model, const ForwardLimits& limits,
                              WorkerPool* pool, std::vector<StateLevel>& levels,
                              const LevelSteps& steps) {
  ForwardRun run;
  LevelGeneration gen(model, pool);
  startGeneration(gen);
  levels.clear();
  if (endEligible(model, bitOf(0))) return run;
  Held held;
  std::uint64_t valuePeak = 0;
  for (StateLevel next;; next = StateLevel{}) {
    std::uint64_t need = 0;
    if (!steps.generate(gen, levels.empty() ? nullptr : &levels.back(), limits, held, need, next,
                        steps.context))
      return run.peakBytes = std::max(run.peakBytes, need), run.fits = false,
             run.failedLevel = static_cast<int>(levels.size()), run;
    if (gen.tooManyOpen) return run.tooManyOpen = true, run;
    const long long states = steps.sum(static_cast<long long>(stateCount(next)), steps.context);
    if (states == 0) break;
    const std::uint64_t values = levelValueBytes(next, limits);
    held.keys += levelKeyBytes(next) + stateCount(next) * limits.keptBytesPerState;
    valuePeak = std::max(valuePeak, held.previousValues + values);
    held.previousValues = values;
    run.peakBytes = std::max({run.peakBytes, need, held.keys + valuePeak});
    run.largestLevel = std::max(run.largestLevel, states);
    run.totalStates += states;
    run.levelStates.push_back(states);
    run.levelBytes.push_back(held.keys + valuePeak);
    levels.push_back(std::move(next));
    if (steps.sum(held.keys + valuePeak > limits.budget, steps.context) > 0)
      return run.fits = false, run.failedLevel = static_cast<int>(levels.size()) - 1, run;
  }
  return run;
}

}  // namespace srcpsp
