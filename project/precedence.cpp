#include "project/precedence.h"

namespace srcpsp {
namespace {

// Breadth-first walk from source along successor links; every activity reached
// enters the walk list once (marked with the stamp of this source).
void walkSuccessors(const Project& project, int source, std::vector<int>& walk,
                    std::vector<int>& walkStamp) {
  walk.clear();
  auto visit = [&](int v) {
    for (const int s : successorsOf(project, v)) {
      if (walkStamp[s] == source) continue;
      walkStamp[s] = source;
      walk.push_back(s);
    }
  };
  visit(source);
  for (std::size_t k = 0; k < walk.size(); ++k) visit(walk[k]);
}

}  // namespace

PrecedenceRelations buildPrecedenceRelations(const Project& project,
                                             const ActivitySetTables& sets) {
  const int n = project.activityCount;
  PrecedenceRelations relations;
  relations.transitivePredecessors.resize(n);
  relations.predecessorMask.assign(static_cast<std::size_t>(n) * sets.blockCount, 0);
  std::vector<int> walk;
  walk.reserve(n);
  std::vector<int> walkStamp(n, -1);
  for (int i = 0; i < n; ++i) {
    walkSuccessors(project, i, walk, walkStamp);
    for (const int t : walk) {
      relations.transitivePredecessors[t].push_back(i);
      insert(setOf(relations.predecessorMask, sets.blockCount, t), sets, i);
    }
  }
  return relations;
}

}  // namespace srcpsp
