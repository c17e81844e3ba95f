#pragma once

#include <vector>

#include "policy/ss_pairs.h"
#include "project/activity_set.h"
#include "project/project.h"

namespace srcpsp {

// The drawn policy as per-activity tables.
struct PolicyTables {
  std::vector<int> priorityRank;           // [0, n): n - position in the priority list
  std::vector<int> ssPredecessorCount;     // [0, n): pairs whose second is the activity
  std::vector<SetWord> ssPredecessorMask;  // [0, n*blockCount): their first members
  std::vector<int> orderedSuccessors;      // laid out as Project::successorList, by decreasing rank
};

PolicyTables buildPolicyTables(const Project& project, const ActivitySetTables& sets,
                               const std::vector<int>& priorityList,
                               const std::vector<SsPair>& ssPairs);

}  // namespace srcpsp
