#pragma once

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <span>
#include <vector>

#include "policy/class_rules.h"
#include "policy/ss_pairs.h"
#include "project/activity_set.h"
#include "project/duration_model.h"
#include "project/precedence.h"
#include "project/project.h"

namespace srcpsp {

// What the policy search reads of one project, built once: the tables every
// candidate's start-rule tables point into, and which activity pairs the
// priority list's order can matter for.
//
// Two activities are never eligible at once where one transitively precedes
// the other (and not the other way), unless the later one is a direct
// successor of the start activity, which is eligible from the start; the
// start activity itself is never eligible. For such pairs the list's order
// changes nothing, so two lists that order every other pair alike are the
// same policy (canonicalKey, candidate.h).
struct SearchSpace {
  Project project;
  ActivitySetTables sets;
  DurationModel durations;
  PrecedenceRelations relations;
  int activityCount = 0;                   // n
  std::vector<std::uint8_t> orderMatters;  // [0, n*n): a * n + b, symmetric
  std::vector<std::uint8_t> pairable;      // [0, n*n): i * n + j, i < j, unlinked either way
  // The same relations as lists, so that a move costs what it touches:
  std::vector<int> partnerStart;     // [0, n]: activity a's partners at [start[a], start[a+1])
  std::vector<int> partners;         // activities whose order with a matters, ascending
  std::vector<SsPair> pairableList;  // every pairable (i, j), i < j, in index order
  // Every pairable (i, j), i < j, of inner activities after the start in
  // resource conflict (class_rules.h), in index order: pp's arcs join them,
  // either way.
  std::vector<PrecedenceArc> conflictList;
};

SearchSpace buildSearchSpace(Project project);

inline bool orderMatters(const SearchSpace& space, int a, int b) {
  assert(a >= 0 && a < space.activityCount && b >= 0 && b < space.activityCount);
  return space.orderMatters[static_cast<std::size_t>(a) * space.activityCount + b] != 0;
}

// The activities whose order with a matters, ascending.
inline std::span<const int> partnersOf(const SearchSpace& space, int a) {
  assert(a >= 0 && a < space.activityCount);
  return {space.partners.data() + space.partnerStart[a],
          space.partners.data() + space.partnerStart[a + 1]};
}

// How many ways a candidate can move, at most n: the activities with
// partners and the pairs allowed. The search's kicks give up on a space of
// few ways sooner.
inline int moveWays(const SearchSpace& space) {
  long long ways = static_cast<long long>(space.pairableList.size());
  for (int a = 0; a < space.activityCount && ways < space.activityCount; ++a)
    if (space.partnerStart[a + 1] > space.partnerStart[a]) ++ways;
  return static_cast<int>(std::min<long long>(ways, space.activityCount));
}

// Whether the space holds one policy only: no order matters, no pair is allowed.
inline bool singlePolicy(const SearchSpace& space) {
  return space.partners.empty() && space.pairableList.empty();
}

// Whether (i, j), i < j, passes the pair rules' precedence tests.
inline bool pairable(const SearchSpace& space, int i, int j) {
  assert(i >= 0 && i < j && j < space.activityCount);
  return space.pairable[static_cast<std::size_t>(i) * space.activityCount + j] != 0;
}

}  // namespace srcpsp
