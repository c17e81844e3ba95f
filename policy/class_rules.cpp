/*
 * Turns a priority list into start pairs or into an order that respects the precedence links, and
 * adds arcs to a project. linkAgainstList finds a link the list breaks, and feasibleList reorders
 * the list to mend such breaks. arcAdmissible tests one candidate arc against the given relations;
 * withArcs does not run that test itself and returns a changed copy, leaving its input as it was.
 */
#include "policy/class_rules.h"

#include <algorithm>
#include <functional>
#include <queue>
#include <span>

namespace srcpsp {
namespace {

std::vector<int> directPredecessorCounts(const Project& project) {
  std::vector<int> count(project.activityCount, 0);
  for (const int s : project.successorList) ++count[s];
  return count;
}

}  // namespace

// Activity 0 is skipped and neighbours are chained: the list 0, 2, 1, 3 gives (2, 1) and (1, 3).
std::vector<SsPair> listOrderPairs(const std::vector<int>& priorityList) {
  std::vector<SsPair> pairs;
  int ahead = -1;
  for (const int a : priorityList) {
    if (a == 0) continue;
    if (ahead >= 0) pairs.push_back({ahead, a});
    ahead = a;
  }
  return pairs;
}

std::vector<SsPair> rulePairs(PolicyClass policyClass, const std::vector<int>& priorityList,
                              const std::vector<SsPair>& ssPairs) {
  return policyClass == PolicyClass::ab ? listOrderPairs(priorityList) : ssPairs;
}

PrecedenceArc linkAgainstList(const Project& project, const std::vector<int>& priorityList) {
  const std::vector<int> position = positionsOf(priorityList);
  for (const int a : priorityList)
    for (const int s : successorsOf(project, a))
      if (position[s] < position[a]) return {a, s};
  return {-1, -1};
}

// Repeatedly takes the earliest-listed activity whose predecessors are all placed, so a list that
// breaks no link comes back unchanged. If the only link is 1 before 3, the list 0, 3, 1, 2 becomes
// 0, 1, 3, 2. priorityList must hold every activity once.
std::vector<int> feasibleList(const Project& project, const std::vector<int>& priorityList) {
  const int n = project.activityCount;
  const std::vector<int> position = positionsOf(priorityList);
  std::vector<int> waiting = directPredecessorCounts(project);
  std::vector<char> placed(n, 0);
  std::priority_queue<int, std::vector<int>, std::greater<int>> free;  // positions
  for (int p = 0; p < n; ++p)
    if (waiting[priorityList[p]] == 0) free.push(p);
  std::vector<int> list;
  list.reserve(n);
  while (!free.empty()) {
    const int a = priorityList[free.top()];
    free.pop();
    placed[a] = 1;
    list.push_back(a);
    for (const int s : successorsOf(project, a))
      if (--waiting[s] == 0) free.push(position[s]);
  }
  // Activities on or behind a cycle never become free; they go last in list order, so the result
  // still holds every activity.
  for (const int a : priorityList)
    if (!placed[a]) list.push_back(a);
  return list;
}

bool resourceConflict(const Project& project, int i, int j) {
  const double* ri = requirementRow(project, i);
  const double* rj = requirementRow(project, j);
  for (int k = 0; k < project.resourceCount; ++k)
    if (ri[k] + rj[k] > project.availability[k]) return true;
  return false;
}

bool arcAdmissible(const Project& project, const ActivitySetTables& sets,
                   const PrecedenceRelations& relations, const PrecedenceArc& arc) {
  const int n = project.activityCount, i = arc.from, j = arc.to;
  if (i <= 0 || j <= 0 || i >= n - 1 || j >= n - 1 || i == j) return false;
  // If i already precedes j the arc adds nothing, and if j precedes i it would close a cycle.
  return resourceConflict(project, i, j) && precedes(relations, sets, 0, i) &&
         !precedes(relations, sets, i, j) && !precedes(relations, sets, j, i);
}

Project withArcs(const Project& project, const std::vector<PrecedenceArc>& arcs) {
  const int n = project.activityCount;
  std::vector<std::vector<int>> added(n);
  for (const PrecedenceArc& arc : arcs) {
    const std::span<const int> have = successorsOf(project, arc.from);
    bool present = std::find(have.begin(), have.end(), arc.to) != have.end();
    for (const int s : added[arc.from]) present = present || s == arc.to;
    if (!present) added[arc.from].push_back(arc.to);
  }
  std::vector<char> arcTarget(n, 0);
  for (const PrecedenceArc& arc : arcs) arcTarget[arc.to] = 1;
  Project result = project;
  result.successorList.clear();
  for (int a = 0; a < n; ++a) {
    result.successorStart[a] = static_cast<int>(result.successorList.size());
    // The direct link from 0 to an arc's target is dropped, since the target now waits for the
    // arc's source. Links are read from project because result's list is being rebuilt.
    for (const int s : successorsOf(project, a))
      if (a != 0 || !arcTarget[s]) result.successorList.push_back(s);
    for (const int s : added[a]) result.successorList.push_back(s);
    result.successorCount[a] =
        static_cast<int>(result.successorList.size()) - result.successorStart[a];
  }
  result.successorStart[n] = static_cast<int>(result.successorList.size());
  return result;
}

}  // namespace srcpsp
