/*
 * Builds a priority list by sorting the activities on a value from a precedence-only schedule,
 * successor counts or durations. ruleList first orders the project topologically, since the passes
 * over times and successors rely on that order, and then sorts by the rule's values.
 */
#include "search/list_rules.h"

#include <algorithm>
#include <numeric>

namespace srcpsp {
namespace {

double meanDuration(const Project& project, int a) {
  // A negative or NaN duration counts as 0 too, as the comparison fails for both.
  return project.duration[a] > 0.0 ? project.duration[a] : 0.0;
}

// Activities with every direct predecessor before them; fewer than n on a
// cycle.
std::vector<int> topologicalOrder(const Project& project) {
  const int n = project.activityCount;
  std::vector<int> waiting(n, 0), order;
  for (const int s : project.successorList) ++waiting[s];
  for (int a = 0; a < n; ++a)
    if (waiting[a] == 0) order.push_back(a);
  // order is queue and result at once. It grows inside the loop, so it is walked by index; an
  // iterator could be invalidated.
  for (std::size_t k = 0; k < order.size(); ++k)
    for (const int s : successorsOf(project, order[k]))
      if (--waiting[s] == 0) order.push_back(s);
  return order;
}

struct ActivityTimes {
  std::vector<double> earliestStart, latestStart;  // [0, n)
};

// Forward for earliest starts, then backward for latest ones. With 0 before 1, durations 3 and 2,
// and a lone activity 2 of duration 4, the length is 5, the earliest starts are 0, 3, 0 and the
// latest 0, 3, 1.
ActivityTimes timesOf(const Project& project, const std::vector<int>& order) {
  const int n = project.activityCount;
  ActivityTimes t{std::vector<double>(n, 0.0), std::vector<double>(n, 0.0)};
  double length = 0.0;
  for (const int a : order) {
    const double finish = t.earliestStart[a] + meanDuration(project, a);
    length = std::max(length, finish);
    for (const int s : successorsOf(project, a))
      t.earliestStart[s] = std::max(t.earliestStart[s], finish);
  }
  std::vector<double> latestFinish(n, length);
  for (auto a = order.rbegin(); a != order.rend(); ++a) {
    for (const int s : successorsOf(project, *a))
      latestFinish[*a] = std::min(latestFinish[*a], t.latestStart[s]);
    t.latestStart[*a] = latestFinish[*a] - meanDuration(project, *a);
  }
  return t;
}

std::vector<double> successorCounts(const Project& project, const std::vector<int>& order) {
  const int n = project.activityCount;
  std::vector<std::vector<char>> below(n, std::vector<char>(n, 0));
  // Going backward, each successor's row is complete before it is merged. Flags rather than sums
  // count an activity reached by two paths once.
  for (auto a = order.rbegin(); a != order.rend(); ++a)
    for (const int s : successorsOf(project, *a)) {
      below[*a][s] = 1;
      for (int t = 0; t < n; ++t) below[*a][t] |= below[s][t];
    }
  std::vector<double> count(n, 0.0);
  for (int a = 0; a < n; ++a)
    count[a] = static_cast<double>(std::count(below[a].begin(), below[a].end(), 1));
  return count;
}

// The value each activity is listed by, smaller first.
std::vector<double> ruleValues(const Project& project, const std::vector<int>& order,
                               ListRule rule) {
  const int n = project.activityCount;
  const ActivityTimes t = timesOf(project, order);
  std::vector<double> value(n, 0.0);
  if (rule == ListRule::mostSuccessors) {
    value = successorCounts(project, order);
    // Negated, as the list is sorted smallest first.
    for (double& v : value) v = -v;
    return value;
  }
  for (int a = 0; a < n; ++a) {
    switch (rule) {
      case ListRule::latestFinish:
        value[a] = t.latestStart[a] + meanDuration(project, a);
        break;
      case ListRule::latestStart:
        value[a] = t.latestStart[a];
        break;
      case ListRule::minimumSlack:
        value[a] = t.latestStart[a] - t.earliestStart[a];
        break;
      case ListRule::earliestStart:
        value[a] = t.earliestStart[a];
        break;
      default:
        // Duration 3 with direct successors of 2 and 4 gives -9, so the larger sum comes earlier.
        value[a] = -meanDuration(project, a);
        for (const int s : successorsOf(project, a)) value[a] -= meanDuration(project, s);
    }
  }
  return value;
}

}  // namespace

std::vector<int> ruleList(const Project& project, ListRule rule) {
  const int n = project.activityCount;
  std::vector<int> list(n);
  std::iota(list.begin(), list.end(), 0);
  const std::vector<int> order = topologicalOrder(project);
  // On a cycle the values cannot be worked out, and the list stays in index order.
  if (static_cast<int>(order.size()) < n) return list;
  const std::vector<double> value = ruleValues(project, order, rule);
  // Stable, so activities of equal value stay in index order.
  std::stable_sort(list.begin(), list.end(), [&](int a, int b) { return value[a] < value[b]; });
  return list;
}

}  // namespace srcpsp
