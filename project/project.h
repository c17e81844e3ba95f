#pragma once

#include <cassert>
#include <span>
#include <vector>

namespace srcpsp {

// One project instance: activity 0 is the start activity, activity n-1 the end
// activity. Read-only once read.
struct Project {
  int activityCount = 0;             // n
  int resourceCount = 0;             // K
  std::vector<double> availability;  // [0, K)
  std::vector<double> duration;      // [0, n)
  std::vector<double> requirement;   // [0, n*K), row of activity i at i*K
  std::vector<int> successorCount;   // [0, n)
  std::vector<int> successorStart;   // [0, n], offsets into successorList
  std::vector<int> successorList;    // 0-based direct successors, file order
};

inline const double* requirementRow(const Project& project, int activity) {
  assert(activity >= 0 && activity < project.activityCount);
  return project.requirement.data() + static_cast<std::size_t>(activity) * project.resourceCount;
}

inline std::span<const int> successorsOf(const Project& project, int activity) {
  assert(activity >= 0 && activity < project.activityCount);
  const int* first = project.successorList.data() + project.successorStart[activity];
  return {first, static_cast<std::size_t>(project.successorCount[activity])};
}

}  // namespace srcpsp
