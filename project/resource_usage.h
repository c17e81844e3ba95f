#pragma once

#include <cassert>
#include <vector>

#include "project/project.h"

namespace srcpsp {

// What a schedule's activities take of each resource over time: an activity
// holds its requirement from its start up to its finish (nothing when they
// are equal; an activity whose start is not a number was never started).
// The usage is a step function: level s holds from time[s] up to
// time[s + 1], the last step (from the last finish on) is 0 throughout.
struct ResourceUsage {
  int resourceCount = 0;      // K
  std::vector<double> time;   // [0, steps), increasing
  std::vector<double> level;  // [0, steps*K), row of step s at s*K
};

inline int stepCount(const ResourceUsage& usage) { return static_cast<int>(usage.time.size()); }

inline double usageAt(const ResourceUsage& usage, int step, int resource) {
  assert(step >= 0 && step < stepCount(usage));
  assert(resource >= 0 && resource < usage.resourceCount);
  return usage.level[static_cast<std::size_t>(step) * usage.resourceCount + resource];
}

// Each step's levels are summed afresh over the activities in index order,
// so equal schedules give equal levels to the bit.
ResourceUsage resourceUsage(const Project& project, const std::vector<double>& start,
                            const std::vector<double>& finish);

// The highest level of a resource over the schedule.
double peakUsage(const ResourceUsage& usage, int resource);

}  // namespace srcpsp
