#pragma once

#include <vector>

#include "project/activity_set.h"
#include "project/project.h"

namespace srcpsp {

// The transitive closure of the successor links: for every activity t, each
// activity from which t can be reached by one or more links.
struct PrecedenceRelations {
  std::vector<std::vector<int>> transitivePredecessors;  // [0, n), increasing, no repeats
  std::vector<SetWord> predecessorMask;                  // [0, n*blockCount)
};

// Cycles end the walk safely: an activity on a cycle is its own predecessor.
PrecedenceRelations buildPrecedenceRelations(const Project& project, const ActivitySetTables& sets);

// Whether p lies in transitivePredecessors of t.
inline bool precedes(const PrecedenceRelations& relations, const ActivitySetTables& sets, int p,
                     int t) {
  return contains(setOf(relations.predecessorMask, sets.blockCount, t), sets, p);
}

}  // namespace srcpsp
