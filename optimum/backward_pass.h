#pragma once

#include <cstdint>
#include <vector>

#include "optimum/open_list.h"
#include "optimum/optimum_model.h"
#include "optimum/state_levels.h"
#include "parallel/worker_pool.h"

namespace srcpsp {

// The values of one level's states for the backward pass: for a decision
// state (F, X), mean and square are the first two moments of the time from
// the decision to the start of the end activity under the best choice among
// X and the decision states above it (the sets a decision at (F, X before
// the decision) can reach): W(F, X) = min(V(F, X), W(F, X + j)). Per group
// the same for nothing in progress before the decision (+infinity where no
// state of the group has a single activity: no decision can start one).
struct LevelValues {
  std::vector<double> mean;         // [0, states)
  std::vector<double> square;       // [0, states)
  std::vector<double> emptyMean;    // [0, groups)
  std::vector<double> emptySquare;  // [0, groups)
};

// The decisions behind the values: per state keepChoice (X itself is the
// best) or the local activity whose addition leads to the best; per group
// the single activity to start when nothing is in progress (keepChoice:
// none can start).
inline constexpr std::uint8_t keepChoice = 0xFF;
struct LevelChoices {
  std::vector<std::uint8_t> state;  // [0, states)
  std::vector<std::uint8_t> empty;  // [0, groups)
};

// The values of level from those of the next level (next and nextValues
// nullptr for the last level, whose every completion starts the end). The
// groups are computed over the pool's threads, each on its own, so the
// bits do not depend on the threads. choices may be nullptr.
void computeLevelValues(const OptimumModel& model, const StateLevel& level, const StateLevel* next,
                        const LevelValues* nextValues, WorkerPool* pool, LevelValues& values,
                        LevelChoices* choices);

// A group's values in two steps, for a backward pass that finds the next
// level's values elsewhere (cluster/rank_optimum.cpp); computeLevelValues
// takes the same steps. holdValue: V and V2 of the state with local mask x
// from its completions' moments w[j], w2[j] (each local activity j of x).
// chooseInGroup: then, with V of every state of group g in values, the best
// decision of each state and of the group with nothing in progress.
void holdValue(const OptimumModel& m, const OpenList& list, LocalMask x, const double* w,
               const double* w2, double& v, double& v2);

// The states of the group being chosen by mask, where its open activities
// are few enough (denseWidth): position plus one, 0 for none.
struct GroupIndex {
  static constexpr int denseWidth = 20;
  std::vector<std::uint32_t> position;  // [0, 2^width) of the widest group so far
  bool dense = false;
};

struct ChoiceWork {  // per worker
  GroupIndex index;
  SetAmounts used;
};

void chooseInGroup(const OptimumModel& m, const StateLevel& level, std::uint64_t g,
                   ChoiceWork& work, LevelValues& values, LevelChoices* choices);

}  // namespace srcpsp
