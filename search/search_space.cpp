/*
 * Builds the tables that tell the policy search which activity pairs can be reordered or linked.
 * buildSearchSpace derives the precedence relations first, fillRelations turns them into two n by
 * n byte matrices, and fillLists compresses those matrices into lists. Each step reads what the
 * earlier ones left in the same SearchSpace, so their order matters.
 */
#include "search/search_space.h"

#include "project/duration_model.h"

namespace srcpsp {
namespace {

// a transitively precedes b, not the other way, and b is not eligible from
// the start: b waits for a to finish.
bool waitsFor(const SearchSpace& s, const std::vector<std::uint8_t>& startEligible, int a, int b) {
  return precedes(s.relations, s.sets, a, b) && !precedes(s.relations, s.sets, b, a) &&
         !startEligible[b];
}

std::vector<std::uint8_t> startEligibleOf(const Project& project) {
  std::vector<std::uint8_t> eligible(project.activityCount, 0);
  if (project.activityCount > 0)
    for (const int s : successorsOf(project, 0)) eligible[s] = 1;
  return eligible;
}

void fillLists(SearchSpace& s) {
  const int n = s.activityCount;
  // Offsets and partners grow together: where 0 leads to 1 and 2, and both lead to 3, partnerStart
  // becomes {0, 0, 1, 2, 2} and partners {2, 1}.
  s.partnerStart.assign(n + 1, 0);
  for (int a = 0; a < n; ++a) {
    for (int b = 0; b < n; ++b)
      if (s.orderMatters[static_cast<std::size_t>(a) * n + b]) s.partners.push_back(b);
    s.partnerStart[a + 1] = static_cast<int>(s.partners.size());
  }
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j)
      if (s.pairable[static_cast<std::size_t>(i) * n + j]) s.pairableList.push_back({i, j});
  for (const SsPair& pair : s.pairableList)
    if (pair.first > 0 && pair.second < n - 1 && precedes(s.relations, s.sets, 0, pair.first) &&
        precedes(s.relations, s.sets, 0, pair.second) &&
        resourceConflict(s.project, pair.first, pair.second))
      s.conflictList.push_back({pair.first, pair.second});
}

void fillRelations(SearchSpace& s) {
  const int n = s.activityCount;
  const std::vector<std::uint8_t> startEligible = startEligibleOf(s.project);
  s.orderMatters.assign(static_cast<std::size_t>(n) * n, 0);
  s.pairable.assign(static_cast<std::size_t>(n) * n, 0);
  for (int a = 1; a < n; ++a)
    for (int b = 1; b < n; ++b)
      if (a != b && !waitsFor(s, startEligible, a, b) && !waitsFor(s, startEligible, b, a))
        s.orderMatters[static_cast<std::size_t>(a) * n + b] = 1;
  // Precedence either way rules a pair out here, even where orderMatters is set: if a precedes b
  // and b is also a direct successor of the start, their order counts but the pair is refused.
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j)
      if (!precedes(s.relations, s.sets, i, j) && !precedes(s.relations, s.sets, j, i))
        s.pairable[static_cast<std::size_t>(i) * n + j] = 1;
  fillLists(s);
}

}  // namespace

SearchSpace buildSearchSpace(Project project) {
  SearchSpace s;
  // Moved in first, because the later steps read s.project and the parameter no longer holds the
  // project.
  s.project = std::move(project);
  s.activityCount = s.project.activityCount;
  s.sets = buildActivitySetTables(s.activityCount);
  s.durations = exponentialDurations(s.project);
  s.relations = buildPrecedenceRelations(s.project, s.sets);
  fillRelations(s);
  return s;
}

}  // namespace srcpsp
