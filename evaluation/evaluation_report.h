#pragma once

#include <ostream>
#include <vector>

#include "evaluation/state_store.h"
#include "project/project.h"

namespace srcpsp {

// The figures of the reported state: slot 0 of the buffer current at the end
// of the generation, the first state of the level before the last non-empty one.
struct EvaluationResult {
  std::vector<double> remaining;  // [0, K)
  double probability = 0.0;
  double time = 0.0;
};

// When nothing could start at the project start that buffer was never
// written: the result is then probability 0, time 0 and every resource free.
EvaluationResult reportedState(const StateStore& store, int currentBuffer, const Project& project);

// Begins with the line break that ends the progress line; leaves its last
// line open.
void printEvaluationReport(std::ostream& out, const Project& project,
                           const EvaluationResult& result);

}  // namespace srcpsp
