#pragma once

#include <cstdint>
#include <vector>

#include "optimum/backward_pass.h"
#include "optimum/forward_pass.h"
#include "optimum/optimum_model.h"
#include "optimum/state_levels.h"
#include "parallel/worker_pool.h"

namespace srcpsp {

// The backward pass under Erlang durations of K = model.phases phases. After
// a decision the state is (F, X) with the phase reached by each activity of
// X: a phase vector, its digits in the order of X's members (increasing
// activity), phase i the i-th digit of a number in radix K. The values of a
// state are one pair per phase vector, K^|X| of them from offset[s] on; a
// phase completion that is not an activity's last changes no decision, so
// it leads to the same state with that digit one higher.
//
// Calling sequence: computePhasedLevelValues from the last level to the
// first, each level's phase vectors within mostPhaseVectors a state
// (levelValueBytes, forward_pass.h).

struct PhasedValues {
  std::vector<std::uint64_t> offset;  // [0, states]: state s at [offset[s], offset[s + 1])
  LevelValues values;                 // mean and square per phase vector; empty per group
};

void computePhasedLevelValues(const OptimumModel& model, const StateLevel& level,
                              const StateLevel* next, const PhasedValues* nextValues,
                              WorkerPool* pool, PhasedValues& values);

}  // namespace srcpsp
