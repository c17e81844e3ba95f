#pragma once

#include <ostream>

#include "evaluation/state_generation.h"
#include "project/project.h"

namespace srcpsp {

// Begins with the line break that ends the progress line; leaves its last
// line open.
void printEvaluationReport(std::ostream& out, const Project& project,
                           const EvaluationResult& result);

}  // namespace srcpsp
