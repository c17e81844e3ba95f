#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "parallel/worker_pool.h"
#include "policy/random_source.h"
#include "policy/start_tables.h"
#include "simulation/duration_draws.h"
#include "simulation/run_tables.h"
#include "simulation/simulated_run.h"

namespace srcpsp {

// What the runs of one policy read: the run tables and, in them, the
// kernel (RunTables::kernel), pilot included. Prepared once, then used by
// any number of calls and threads at once. It points into the
// StartRuleTables it was prepared from, which must outlive it.
struct SimulationPlan {
  RunTables tables;
};

// expectedRuns: what a call will simulate, for the pilot of
// chooseActiveKernel (it takes a sixteenth of them, at most 256 runs).
void prepareSimulation(SimulationPlan& plan, const StartRuleTables& rule, long long expectedRuns);

// What a call writes: the buffers of each worker and the makespan of each
// run. Calling sequence: default-constructed (empty); then simulate any
// number of times, with any plans and pools, each call growing it to what
// the plan, the runs and the pool need (it never shrinks) and leaving the
// makespans of its runs (makespanQuantiles); reused, a call allocates
// nothing. A workspace serves one call at a time: calls that run at once,
// such as those of the bodies of an outer parallelFor, take one each (for
// instance one per outer worker index).
struct SimulationWorkspace {
  std::vector<RunBuffers> workers;      // by worker index (parallelFor), each fitted by its worker
  std::vector<Stall> stalls;            // the same: the earliest stall each worker met
  std::unique_ptr<double[]> makespans;  // [0, capacity)
  long long capacity = 0;
  long long completedRuns = 0;  // makespans [0, completedRuns): the runs of the last call
};

struct SimulationResult {
  long long completedRuns = 0;  // all runs, or those before the stalled run
  // Without a stall: the makespans summed in run order over the runs, and
  // the sample standard deviation over the square root of the runs (not-a-
  // number below two runs).
  double meanMakespan = 0.0;
  double standardError = 0.0;
  // A run came to a point with nothing in progress before the end activity
  // was selected: the policy cannot finish the project.
  bool stalled = false;
  long long stalledRun = -1;  // the first such run
  int blockedActivity = -1;   // an activity of that run that can never start
};

// Runs [0, runs) of plan with the durations of source, dealt out in chunks
// over the pool's threads and the caller (nullptr: the caller alone; no
// thread is started). The result does not depend on the pool, nor on who
// ran which chunk. May be called from inside a body of a parallelFor over
// the same pool.
SimulationResult simulate(const SimulationPlan& plan, SimulationWorkspace& workspace,
                          const DurationSource& source, long long runs, WorkerPool* pool);

// runs simulated executions with the dialogue's durations from source, on
// that many threads (the caller one of them): prepare, a pool and a
// workspace for one call. The source ends as after all runs.
SimulationResult simulatePolicy(const StartRuleTables& tables, RandomSource& source, int runs,
                                int workers);

}  // namespace srcpsp
