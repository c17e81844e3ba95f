#pragma once

#include <vector>

#include "optimum/backward_pass.h"
#include "optimum/level_generation.h"
#include "optimum/optimum.h"

namespace srcpsp {

// The passes of the dynamic program as hooks, so that they can run over
// MPI ranks (cluster/rank_optimum.cpp), each level holding the rank's own
// partitions; the defaults run in one process. forward: the levels'
// generation (level_generation.h). levelValues: a level's values from the
// next level's (without decisions). gather: before the backward pass under
// phases, which needs every level whole; true on the one process that
// then holds them. share: the start's mean and square, given by the one
// process that holds them (holds), to all.
void valuesInProcess(const OptimumModel& model, const StateLevel& level, const StateLevel* next,
                     const LevelValues* nextValues, WorkerPool* pool, LevelValues& values,
                     void* context);
bool gatherInProcess(std::vector<StateLevel>& levels, void* context);
void shareInProcess(bool holds, double values[2], void* context);

struct OptimumPasses {
  LevelSteps forward;
  void (*levelValues)(const OptimumModel&, const StateLevel&, const StateLevel*, const LevelValues*,
                      WorkerPool*, LevelValues&, void*) = valuesInProcess;
  bool (*gather)(std::vector<StateLevel>&, void*) = gatherInProcess;
  void (*share)(bool, double[2], void*) = shareInProcess;
  void* context = nullptr;
};

// evaluateOptimum with these passes; a decision table only in one process.
OptimumResult evaluateOptimumWith(const Project& project, const DurationModel& durations,
                                  const OptimumLimits& limits, WorkerPool* pool,
                                  DecisionTable* table, const OptimumPasses& passes);

}  // namespace srcpsp
