#pragma once

#include <optional>
#include <vector>

#include "project/project.h"

namespace srcpsp {

// The file's duration of an activity, 0 where it is not positive (zero,
// negative or not a number): the mean durations of the deterministic
// schedules.
double meanDuration(const Project& project, int activity);

// The start of every activity when each takes its mean duration and starts
// as soon as its direct predecessors have finished (the earliest-start
// schedule, without resources). None when the links hold a cycle.
std::optional<std::vector<double>> earliestStarts(const Project& project);  // [0, n)

// The finish of the end activity in that schedule: the longest path through
// the successor links, a lower bound on every policy's expected makespan.
// None when the links hold a cycle.
std::optional<double> criticalPathLength(const Project& project);

}  // namespace srcpsp
