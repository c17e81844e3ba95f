#pragma once

#include <bit>
#include <cstdint>
#include <limits>
#include <vector>

#include "optimum/optimum_model.h"
#include "optimum/state_levels.h"
#include "parallel/worker_pool.h"

namespace srcpsp {

// What the forward pass found: levels[i] holds the decision states after i
// completions that some elementary policy can reach (levels[0]: the start
// activity finished, every nonempty set of eligible activities that fits).
// Its memory: the keys of every level, the values of two neighbouring
// levels for the backward pass (valueBytesPerState each, valueBytesPerGroup
// per group) and the arrivals of the level being generated, against the
// budget.
struct ForwardRun {
  bool fits = true;
  bool tooManyOpen = false;  // a finished set with more than mostOpenActivities open
  int failedLevel = 0;       // where it did not fit
  long long largestLevel = 0;
  long long totalStates = 0;
  std::uint64_t peakBytes = 0;
  std::vector<long long> levelStates;     // per level stored
  std::vector<std::uint64_t> levelBytes;  // the count after each level: keys and two values
};

struct ForwardLimits {
  std::uint64_t budget = 0;
  std::uint64_t valueBytesPerState = 16;
  std::uint64_t valueBytesPerGroup = 16;
  std::uint64_t keptBytesPerState = 0;  // kept for every level (the table's decisions)
  int phases = 1;  // Erlang durations: the values of a state per phase vector (phase_values.h)
};

ForwardRun runForwardPass(const OptimumModel& model, const ForwardLimits& limits, WorkerPool* pool,
                          std::vector<StateLevel>& levels);

// The phase vectors of a state with that many activities in progress
// under K phases, K^members, or above mostPhaseVectors.
inline constexpr std::uint64_t mostPhaseVectors = std::uint64_t{1} << 32;
inline std::uint64_t phaseVectors(int phases, int members) {
  std::uint64_t count = 1;
  for (int i = 0; i < members && count <= mostPhaseVectors; ++i) count *= phases;
  return count;
}

// The bytes the backward pass adds for a level's values: under phases, a
// value pair per phase vector and an offset per state (all the budget where
// a state would hold more than mostPhaseVectors).
inline std::uint64_t levelValueBytes(const StateLevel& level, const ForwardLimits& limits) {
  const std::uint64_t groupBytes = groupCount(level) * limits.valueBytesPerGroup;
  if (limits.phases == 1) return stateCount(level) * limits.valueBytesPerState + groupBytes;
  std::uint64_t vectors = 0;
  for (const LocalMask x : level.masks) {
    const std::uint64_t count = phaseVectors(limits.phases, std::popcount(x));
    if (count > mostPhaseVectors) return std::numeric_limits<std::uint64_t>::max() / 4;
    vectors += count;
  }
  return vectors * limits.valueBytesPerState + stateCount(level) * 8 + groupBytes;
}

}  // namespace srcpsp
