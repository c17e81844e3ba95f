#pragma once

#include <cstdint>

#include "policy/random_source.h"
#include "policy/start_tables.h"

#ifndef SRCPSP_SIMULATION_RUNS
#define SRCPSP_SIMULATION_RUNS 1000000
#endif

namespace srcpsp {

inline constexpr int simulationRuns = SRCPSP_SIMULATION_RUNS;

struct SimulationResult {
  double meanMakespan = 0.0;
  // A run came to a point with nothing in progress before the end activity
  // was selected: the policy cannot finish the project.
  bool stalled = false;
  long long stalledRun = -1;  // the first such run
  int blockedActivity = -1;   // an activity of that run that can never start
};

// runs simulated executions. Run r draws the n-2 durations that follow r*(n-2)
// draws after the source's state, so any number of workers gives the mean of
// one worker doing the runs in order, to the last bit. The source ends as
// after all runs.
SimulationResult simulatePolicy(const StartRuleTables& tables, RandomSource& source, int runs,
                                int workers);

// -ln(1 - r * 2^-15) for every draw r, the exponential sample of mean 1.
const double* negativeLogTable();  // [0, 32768)

}  // namespace srcpsp
