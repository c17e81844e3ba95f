/*
 * Computes the earliest-start schedule in one forward pass over the successor links and reads the
 * critical path length from its last activity. Both results are empty when the links hold a cycle.
 */
#include "project/critical_path.h"

namespace srcpsp {
namespace {

std::vector<int> predecessorCounts(const Project& project) {
  std::vector<int> count(project.activityCount, 0);
  // Counts links, not distinct predecessors; a repeated link is also counted down twice below, so
  // the two stay in step.
  for (const int s : project.successorList) ++count[s];
  return count;
}

}  // namespace

double meanDuration(const Project& project, int activity) {
  const double d = project.duration[activity];
  return d > 0.0 ? d : 0.0;
}

// Activities in topological order (Kahn): each is taken once all its direct
// predecessors are, its start then being final.
std::optional<std::vector<double>> earliestStarts(const Project& project) {
  const int n = project.activityCount;
  std::vector<int> waiting = predecessorCounts(project);
  std::vector<double> start(n, 0.0);
  std::vector<int> ready;  // taken activities, in order
  ready.reserve(n);
  for (int i = 0; i < n; ++i)
    if (waiting[i] == 0) ready.push_back(i);
  // The list grows while it is walked, hence the index and the size read afresh on each turn.
  for (std::size_t k = 0; k < ready.size(); ++k) {
    const int i = ready[k];
    const double finish = start[i] + meanDuration(project, i);
    for (const int s : successorsOf(project, i)) {
      if (finish > start[s]) start[s] = finish;
      if (--waiting[s] == 0) ready.push_back(s);
    }
  }
  // Activities on a cycle, or behind one, keep a positive count and are not taken, which leaves
  // the list short.
  if (static_cast<int>(ready.size()) < n) return std::nullopt;
  return start;
}

std::optional<double> criticalPathLength(const Project& project) {
  const std::optional<std::vector<double>> start = earliestStarts(project);
  if (!start) return std::nullopt;
  const int end = project.activityCount - 1;
  return (*start)[end] + meanDuration(project, end);
}

}  // namespace srcpsp
