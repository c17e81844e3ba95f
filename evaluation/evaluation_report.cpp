#include "evaluation/evaluation_report.h"

namespace srcpsp {

EvaluationResult reportedState(const StateStore& store, int currentBuffer, const Project& project) {
  EvaluationResult result;
  if (!store.level[currentBuffer].written) {
    result.remaining = project.availability;
    return result;
  }
  const double* remaining = remainingOf(store, currentBuffer, 0);
  result.remaining.assign(remaining, remaining + project.resourceCount);
  result.probability = store.level[currentBuffer].probability[0];
  result.time = store.level[currentBuffer].time[0];
  return result;
}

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
  out << "\n"
      << "WEIGHTED MAKESPAN: " << result.time / result.probability;
}

}  // namespace srcpsp
