#pragma once

#include <vector>

#include "optimum/backward_pass.h"
#include "optimum/decision_table.h"
#include "optimum/level_generation.h"
#include "optimum/optimum.h"

namespace srcpsp {

// The passes of the dynamic program as hooks, so that they can run over
// MPI ranks (cluster/rank_optimum.cpp), each level holding the rank's own
// partitions; the defaults run in one process. forward: the levels'
// generation (level_generation.h). levelValues: a level's values from the
// next level's, and its decisions where choices is not nullptr. gather:
// before the backward pass under phases, which needs every level whole;
// true on the one process that then holds them. share: the start's mean and
// square, given by the one process that holds them (holds), to all. The walk
// of the decision table: sendEntries hands each entry of the next level to
// the process holding its finished set's partition; gatherEntries brings
// every process's entries to the first.
void valuesInProcess(const OptimumModel& model, const StateLevel& level, const StateLevel* next,
                     const LevelValues* nextValues, WorkerPool* pool, LevelValues& values,
                     LevelChoices* choices, void* context);
bool gatherInProcess(std::vector<StateLevel>& levels, void* context);
void shareInProcess(bool holds, double values[2], void* context);
void keepEntries(std::vector<DecisionEntry>& entries, void* context);

struct OptimumPasses {
  LevelSteps forward;
  void (*levelValues)(const OptimumModel&, const StateLevel&, const StateLevel*, const LevelValues*,
                      WorkerPool*, LevelValues&, LevelChoices*, void*) = valuesInProcess;
  bool (*gather)(std::vector<StateLevel>&, void*) = gatherInProcess;
  void (*share)(bool, double[2], void*) = shareInProcess;
  void (*sendEntries)(std::vector<DecisionEntry>&, void*) = keepEntries;
  void (*gatherEntries)(std::vector<DecisionEntry>&, void*) = keepEntries;
  void* context = nullptr;
};

// evaluateOptimum with these passes; the decision table, where asked, on
// the first process (its figures on all).
OptimumResult evaluateOptimumWith(const Project& project, const DurationModel& durations,
                                  const OptimumLimits& limits, WorkerPool* pool,
                                  DecisionTable* table, const OptimumPasses& passes);

}  // namespace srcpsp
