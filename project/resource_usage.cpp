/*
 * Turns start and finish times into a step function of resource usage: the distinct times become
 * the steps, and each step sums the requirements of the activities running at its time.
 */
#include "project/resource_usage.h"

#include <algorithm>
#include <cmath>

namespace srcpsp {
namespace {

// Half-open, so an activity finishing at 4 and another starting at 4 are never counted together.
bool holds(double start, double finish, double time) { return start <= time && time < finish; }

// The times at which some activity starts or finishes, increasing, once each.
std::vector<double> stepTimes(const std::vector<double>& start, const std::vector<double>& finish) {
  std::vector<double> times;
  for (std::size_t i = 0; i < start.size(); ++i) {
    // The negated comparison also drops a NaN finish; a NaN among the times would break the
    // ordering std::sort relies on.
    if (std::isnan(start[i]) || !(finish[i] > start[i])) continue;
    times.push_back(start[i]);
    times.push_back(finish[i]);
  }
  std::sort(times.begin(), times.end());
  times.erase(std::unique(times.begin(), times.end()), times.end());
  return times;
}

}  // namespace

ResourceUsage resourceUsage(const Project& project, const std::vector<double>& start,
                            const std::vector<double>& finish) {
  const int n = project.activityCount, resources = project.resourceCount;
  ResourceUsage usage;
  usage.resourceCount = resources;
  usage.time = stepTimes(start, finish);
  usage.level.assign(usage.time.size() * resources, 0.0);
  // Activities over [0, 4) needing 2 and [2, 6) needing 3 give times 0, 2, 4, 6 and levels 2, 5,
  // 3, 0.
  for (std::size_t s = 0; s < usage.time.size(); ++s) {
    double* level = usage.level.data() + s * resources;
    for (int i = 0; i < n; ++i) {
      if (!holds(start[i], finish[i], usage.time[s])) continue;
      const double* need = requirementRow(project, i);
      for (int k = 0; k < resources; ++k) level[k] += need[k];
    }
  }
  return usage;
}

double peakUsage(const ResourceUsage& usage, int resource) {
  double peak = 0.0;
  for (int s = 0; s < stepCount(usage); ++s) peak = std::max(peak, usageAt(usage, s, resource));
  return peak;
}

}  // namespace srcpsp
