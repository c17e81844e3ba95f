#pragma once

#include <vector>

#include "policy/policy_class.h"
#include "policy/ss_pairs.h"
#include "project/activity_set.h"
#include "project/precedence.h"
#include "project/project.h"

namespace srcpsp {

// The classes beyond the dialogue's as inputs of the one start rule
// (start_rule.h), so that every evaluator takes them as it takes an ss
// policy:
//
//   ab  "no activity starts before every activity ahead of it in the list
//       has started" holds exactly where each activity waits for the one
//       just ahead of it: that one started only after everything ahead of
//       it. So ab is the start rule with the SS pairs (list[p-1], list[p])
//       along the list, activity 0 (started at the project start) left out.
//       The pass then stops in effect at the first entry that cannot start:
//       every later entry waits for it. The list must be precedence
//       feasible (each activity behind its predecessors), or the first
//       activity ahead of a predecessor would wait for ever.
//   pp  an added arc (i, j) makes j wait for i to finish, as a predecessor
//       does: the rule reads a project whose successor lists hold the arcs
//       (withArcs). The figures that belong to the project (the
//       ample-resources bound, the critical path) stay the original's.

// An added precedence arc: to may not start before from has finished.
struct PrecedenceArc {
  int from = 0;
  int to = 0;
  bool operator==(const PrecedenceArc&) const = default;
};

// ab's pairs along the list; their first may be the larger activity.
std::vector<SsPair> listOrderPairs(const std::vector<int>& priorityList);

// The pairs the start rule reads for a policy of the class.
std::vector<SsPair> rulePairs(PolicyClass policyClass, const std::vector<int>& priorityList,
                              const std::vector<SsPair>& ssPairs);

// The first link of the project whose successor (to) the list puts ahead of
// its predecessor (from), in list order of the predecessors; from = -1 where
// the list is precedence feasible.
PrecedenceArc linkAgainstList(const Project& project, const std::vector<int>& priorityList);

// The list made precedence feasible: at each step the first listed activity
// whose direct predecessors are all placed (a feasible list stays as it is).
// Activities on a cycle of the file keep their order at the end.
// O((n + links) log n).
std::vector<int> feasibleList(const Project& project, const std::vector<int>& priorityList);

// i and j cannot run together for lack of resources: for some resource k
// their joint demand exceeds the availability, r(i,k) + r(j,k) > R(k).
bool resourceConflict(const Project& project, int i, int j);

// Whether (from, to) may be added to a project whose relations are given
// (those of the project with the arcs so far): two inner activities apart,
// from after the start activity, in resource conflict, and not linked by
// precedence either way (a link from to to from would close a cycle, one
// from from to to adds nothing).
bool arcAdmissible(const Project& project, const ActivitySetTables& sets,
                   const PrecedenceRelations& relations, const PrecedenceArc& arc);

// The project with the arcs as further direct successors (after the file's,
// in the arcs' order; an arc already there is not repeated). A link from
// the start activity to an arc's to is left out: the start makes its direct
// successors eligible without a test, and to now follows the start through
// from (an inner activity: arcAdmissible).
Project withArcs(const Project& project, const std::vector<PrecedenceArc>& arcs);

}  // namespace srcpsp
