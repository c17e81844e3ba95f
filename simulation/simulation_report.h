#pragma once

#include <ostream>

namespace srcpsp {

// "ITERATIONS (SIM) : " with the runs simulated, then the mean; leaves
// the last line open.
void printSimulationReport(std::ostream& out, long long iterations, double meanMakespan);

}  // namespace srcpsp
