#pragma once

#include "simulation/simulation.h"

namespace srcpsp {

// The nearest-rank quantiles of the makespans a workspace holds from its
// last call: the value at index ceil(q * N) - 1 of the N sorted makespans,
// for q = 0.5, 0.9, 0.95 and 0.99, and the largest; not-a-number without
// runs, and a makespan of not-a-number sorts last. Selects in place, after
// simulate has formed the mean: the workspace's makespans are no longer in
// run order afterwards.
struct MakespanQuantiles {
  double p50 = 0.0, p90 = 0.0, p95 = 0.0, p99 = 0.0, largest = 0.0;
};

MakespanQuantiles makespanQuantiles(SimulationWorkspace& workspace);

}  // namespace srcpsp
