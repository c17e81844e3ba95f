#pragma once

#include <optional>

#include "project/project.h"

namespace srcpsp {

// The finish of the end activity when every activity takes its mean duration
// (a duration that is not positive counts as 0) and starts as soon as its
// direct predecessors have finished: the longest path through the successor
// links, a lower bound on every policy's expected makespan. None when the
// links hold a cycle.
std::optional<double> criticalPathLength(const Project& project);

}  // namespace srcpsp
