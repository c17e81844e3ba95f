#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "parallel/worker_pool.h"
#include "project/duration_model.h"
#include "project/project.h"

namespace srcpsp {

struct DecisionTable;

struct OptimumLimits {
  std::uint64_t memoryBudget = 0;  // bytes for the levels, their values and the work of a level
};

// ok: the figures hold. overflow: the states of a level did not fit the
// budget (levels names it). tooLarge: the budget cannot take even the first
// level, or the project is beyond the state words (more than 64 activities,
// more than 32 activities eligible at once). unsupported: the model cannot
// take the project (message says why), or no policy can start the end.
enum class OptimumStatus { ok, overflow, tooLarge, unsupported };

// The least expected makespan over every elementary policy (one that decides
// at time 0 and at each completion, knowing what has finished and what is in
// progress), the standard deviation of the makespan of the policy that
// reaches it, and the size of the recursion: the decision states (finished
// set, set in progress) that some policy can reach, by level (the count of
// finished activities).
struct OptimumResult {
  OptimumStatus status = OptimumStatus::ok;
  std::string message;  // unsupported, tooLarge: why
  double meanMakespan = 0.0;
  double standardDeviation = 0.0;
  int levels = 0;  // levels stored (overflow: the level that did not fit)
  long long largestLevel = 0;
  long long totalStates = 0;
  std::uint64_t peakBytes = 0;
  std::vector<long long> levelStates;     // [0, levels stored): decision states per level
  std::vector<std::uint64_t> levelBytes;  // [0, levels stored): bytes counted once it was stored
};

// The stochastic dynamic program of the project with exponential durations
// (the file's durations as means). Level by level over the pool's threads;
// the same bits for any thread count. Where table is given, the optimal
// policy's decisions at every state it can reach go into it.
OptimumResult evaluateOptimum(const Project& project, const OptimumLimits& limits, WorkerPool* pool,
                              DecisionTable* table = nullptr);

// The same under durations of a law the chains take (chainPhases,
// project/duration_model.h): under Erlang durations of K > 1 phases a
// decision state's future depends on the phases reached by the activities
// in progress too, each phase exponential of rate K/d; the decisions stay at
// the completions (phase_values.h). The decision table holds no phases: with
// a table, K > 1 is unsupported.
OptimumResult evaluateOptimum(const Project& project, const DurationModel& durations,
                              const OptimumLimits& limits, WorkerPool* pool,
                              DecisionTable* table = nullptr);

const char* optimumStatusName(OptimumStatus status);

}  // namespace srcpsp
