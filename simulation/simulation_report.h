#pragma once

#include <ostream>

namespace srcpsp {

// "ITERATIONS (SIM) : " with the constant run count, then the mean; leaves
// the last line open.
void printSimulationReport(std::ostream& out, int iterations, double meanMakespan);

}  // namespace srcpsp
