/*
 * Measures how dense a project's network is and how tight its resources are. For the resources it
 * runs the earliest-start schedule through resourceUsage and sets the peak against the largest
 * single requirement.
 */
#include "project/project_parameters.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "project/critical_path.h"
#include "project/resource_usage.h"

namespace srcpsp {
namespace {

double largestRequirement(const Project& project, int resource) {
  double largest = 0.0;
  for (int i = 0; i < project.activityCount; ++i)
    largest = std::max(largest, requirementRow(project, i)[resource]);
  return largest;
}

}  // namespace

int linkCount(const Project& project) {
  int links = 0;
  // Activities are handled one after another, so a target still stamped with i is a repeat within
  // i's own list, and the stamps need no clearing between activities.
  std::vector<int> seenFrom(project.activityCount, -1);  // [0, n): last activity linking to it
  for (int i = 0; i < project.activityCount; ++i)
    for (const int s : successorsOf(project, i))
      if (seenFrom[s] != i) seenFrom[s] = i, ++links;
  return links;
}

double networkComplexity(const Project& project) {
  return static_cast<double>(linkCount(project)) / project.activityCount;
}

std::vector<double> resourceStrengths(const Project& project) {
  const int resources = project.resourceCount;
  std::vector<double> strength(resources, std::numeric_limits<double>::quiet_NaN());
  const std::optional<std::vector<double>> start = earliestStarts(project);
  if (!start) return strength;
  std::vector<double> finish(project.activityCount);
  for (int i = 0; i < project.activityCount; ++i)
    finish[i] = (*start)[i] + meanDuration(project, i);
  const ResourceUsage usage = resourceUsage(project, *start, finish);
  for (int k = 0; k < resources; ++k) {
    const double largest = largestRequirement(project, k), peak = peakUsage(usage, k);
    // With availability 12, largest 8 and peak 16 the strength is 4 / 8 = 0.5. A peak equal to the
    // largest would divide by zero, hence the separate case.
    const double spare = project.availability[k] - largest;
    if (peak > largest)
      strength[k] = spare / (peak - largest);
    else if (spare >= 0.0)
      strength[k] = 1.0;
  }
  return strength;
}

}  // namespace srcpsp
