/*
 * Turns a priority list and SS pairs into the per-activity tables of the start rule. Ranks are
 * filled before the successor lists, whose sort reads them. The list must name each activity
 * exactly once, as ranks are stored by activity in an array of the list's length.
 */
#include "policy/policy_tables.h"

#include <algorithm>

namespace srcpsp {
namespace {

void fillSsTables(PolicyTables& tables, const ActivitySetTables& sets, int n,
                  const std::vector<SsPair>& ssPairs) {
  tables.ssPredecessorCount.assign(n, 0);
  tables.ssPredecessorMask.assign(static_cast<std::size_t>(n) * sets.blockCount, 0);
  for (const SsPair& pair : ssPairs) {
    ActivitySet mask = setOf(tables.ssPredecessorMask, sets.blockCount, pair.second);
    // A repeated pair is skipped, so the count stays equal to the number of bits set in the
    // activity's mask.
    if (contains(mask, sets, pair.first)) continue;
    ++tables.ssPredecessorCount[pair.second];
    insert(mask, sets, pair.first);
  }
}

void fillRanks(PolicyTables& tables, const std::vector<int>& priorityList) {
  const int n = static_cast<int>(priorityList.size());
  tables.priorityRank.assign(n, 0);
  // With n = 4 the first listed activity gets rank 4 and the last rank 1, so no two ranks tie.
  for (int p = 0; p < n; ++p) tables.priorityRank[priorityList[p]] = n - p;
}

// Successor lists hold no repeats, so ordering by decreasing rank places each
// successor where counting its higher-ranked siblings would.
void fillOrderedSuccessors(PolicyTables& tables, const Project& project) {
  tables.orderedSuccessors = project.successorList;
  const std::vector<int>& rank = tables.priorityRank;
  for (int i = 0; i < project.activityCount; ++i) {
    // Sorting stays within one activity's slice, so the project's successorStart and
    // successorCount also index the reordered copy.
    auto first = tables.orderedSuccessors.begin() + project.successorStart[i];
    std::sort(first, first + project.successorCount[i],
              [&rank](int u, int v) { return rank[u] > rank[v]; });
  }
}

}  // namespace

PolicyTables buildPolicyTables(const Project& project, const ActivitySetTables& sets,
                               const std::vector<int>& priorityList,
                               const std::vector<SsPair>& ssPairs) {
  PolicyTables tables;
  fillSsTables(tables, sets, project.activityCount, ssPairs);
  fillRanks(tables, priorityList);
  fillOrderedSuccessors(tables, project);
  return tables;
}

}  // namespace srcpsp
