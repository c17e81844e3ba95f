/*
 * Writes the count of iterations and the mean makespan to a stream as labelled lines.
 */
#include "simulation/simulation_report.h"

namespace srcpsp {

void printSimulationReport(std::ostream& out, long long iterations, double meanMakespan) {
  out << "\n"
      << "\n"
      << "ITERATIONS (SIM) : " << iterations;
  out << "\n"
      << "MAKESPAN (SIM)   : " << meanMakespan;
}

}  // namespace srcpsp
