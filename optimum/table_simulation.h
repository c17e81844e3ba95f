#pragma once

#include <cstdint>

#include "optimum/decision_table.h"
#include "parallel/worker_pool.h"
#include "project/project.h"

namespace srcpsp {

// Runs of a decision table with exponential durations: at every decision
// point the table's set starts; the time to the next completion is
// exponential with the total rate in progress and the activity that
// completes is drawn by its share of it (the durations' lack of memory
// makes this the same law as drawing each duration at its start).
struct TableSimulation {
  long long runs = 0;
  double meanMakespan = 0.0;
  double standardDeviation = 0.0;
  double standardError = 0.0;
  long long unknownStates = 0;  // runs that met a state the table does not hold (not counted)
};

// Runs in chunks of fixed size, chunk c from its own stream of seed, the
// sums added in chunk order: the same bits for any thread count.
TableSimulation simulateDecisionTable(const Project& project, const DecisionTable& table,
                                      long long runs, std::uint64_t seed, WorkerPool* pool);

}  // namespace srcpsp
