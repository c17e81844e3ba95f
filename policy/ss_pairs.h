#pragma once

#include <ostream>
#include <vector>

#include "policy/random_source.h"
#include "project/activity_set.h"
#include "project/precedence.h"
#include "project/project.h"

namespace srcpsp {

// second may not start while first has not started; first < second.
struct SsPair {
  int first = 0;
  int second = 0;
};

// Candidates (i, j), i < j, in index order: not linked by precedence either
// way, i ahead of j in the priority list, one acceptance draw, and the
// resources must cover i, j and everything already paired with either. Ends
// at n pairs. Source as for drawPriorityList.
template <class Source>
std::vector<SsPair> drawSsPairs(const Project& project, const ActivitySetTables& sets,
                                const PrecedenceRelations& relations,
                                const std::vector<int>& priorityList, double pairParameter,
                                Source& source);

// The resource test after the draw, for every resource: the availability
// covers i, j and each partner of either in the pairs accepted so far
// (pairsOf: per activity, the numbers of its pairs in acceptance order).
bool resourcesCover(const Project& project, const std::vector<SsPair>& pairs,
                    const std::vector<std::vector<int>>& pairsOf, int i, int j);

std::vector<int> positionsOf(const std::vector<int>& priorityList);  // activity -> position

void printSsPairs(std::ostream& out, const std::vector<SsPair>& ssPairs);

}  // namespace srcpsp
