/*
 * Prints the closing figures of an evaluation: each resource's availability beside its remainder,
 * then probability, time and their quotient.
 */
#include "evaluation/evaluation_report.h"

namespace srcpsp {

void printEvaluationReport(std::ostream& out, const Project& project,
                           const EvaluationResult& result) {
  out << "\n";
  for (int k = 0; k < project.resourceCount; ++k)
    out << "\n"
        << "RX (" << k << ") AVAILABILITY (" << project.availability[k] << ") REMAIN ("
        << result.remaining[k] << ")";
  out << "\n";
  out << "\n"
      << "PROBABILITY MASS : " << result.probability;
  out << "\n"
      << "MAKESPAN         : " << result.time;
  // A time of 12 over a probability of 0.8 prints as 15.
  out << "\n"
      << "WEIGHTED MAKESPAN: " << result.time / result.probability;
}

}  // namespace srcpsp
