#pragma once

#include <cstdint>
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
};

ForwardRun runForwardPass(const OptimumModel& model, const ForwardLimits& limits, WorkerPool* pool,
                          std::vector<StateLevel>& levels);

// The bytes the backward pass adds for a level's values.
inline std::uint64_t levelValueBytes(const StateLevel& level, const ForwardLimits& limits) {
  return stateCount(level) * limits.valueBytesPerState +
         groupCount(level) * limits.valueBytesPerGroup;
}

}  // namespace srcpsp
