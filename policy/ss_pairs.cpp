#include "policy/ss_pairs.h"

#include "policy/stream_source.h"

namespace srcpsp {

// Each accepted pair links at most one of i and j, so the subtractions
// follow the merged acceptance order of the pairs of i and of j.
bool resourcesCover(const Project& project, const std::vector<SsPair>& pairs,
                    const std::vector<std::vector<int>>& pairsOf, int i, int j) {
  const std::vector<int>& ofI = pairsOf[i];
  const std::vector<int>& ofJ = pairsOf[j];
  for (int k = 0; k < project.resourceCount; ++k) {
    double v = project.availability[k];
    std::size_t a = 0, b = 0;
    while (a < ofI.size() || b < ofJ.size()) {
      const bool takeI = b == ofJ.size() || (a < ofI.size() && ofI[a] < ofJ[b]);
      const int member = takeI ? i : j;
      const SsPair& pair = pairs[takeI ? ofI[a++] : ofJ[b++]];
      const int partner = pair.first == member ? pair.second : pair.first;
      v -= requirementRow(project, partner)[k];
    }
    v -= requirementRow(project, i)[k];
    v -= requirementRow(project, j)[k];
    if (v < 0) return false;
  }
  return true;
}

namespace {

// The tests of a candidate (i, j), i < j, before its draw: not linked by
// precedence either way, and i ahead of j in the list.
bool pairCandidate(const ActivitySetTables& sets, const PrecedenceRelations& relations,
                   const std::vector<int>& position, int i, int j) {
  return !precedes(relations, sets, j, i) && !precedes(relations, sets, i, j) &&
         position[i] < position[j];
}

}  // namespace

std::vector<int> positionsOf(const std::vector<int>& priorityList) {
  std::vector<int> position(priorityList.size());
  for (std::size_t p = 0; p < priorityList.size(); ++p)
    position[priorityList[p]] = static_cast<int>(p);
  return position;
}

template <class Source>
std::vector<SsPair> drawSsPairs(const Project& project, const ActivitySetTables& sets,
                                const PrecedenceRelations& relations,
                                const std::vector<int>& priorityList, double pairParameter,
                                Source& source) {
  const int n = project.activityCount;
  const std::vector<int> position = positionsOf(priorityList);
  std::vector<SsPair> pairs;
  pairs.reserve(n);
  std::vector<std::vector<int>> pairsOf(
      n);  // accepted pair numbers per member, in acceptance order
  for (int i = 0; i < n; ++i) {
    for (int j = i + 1; j < n; ++j) {
      if (!pairCandidate(sets, relations, position, i, j)) continue;
      if (!(pairParameter > thresholdValue(drawRandom(source)))) continue;
      if (!resourcesCover(project, pairs, pairsOf, i, j)) continue;
      pairsOf[i].push_back(static_cast<int>(pairs.size()));
      pairsOf[j].push_back(static_cast<int>(pairs.size()));
      pairs.push_back(SsPair{i, j});
      if (static_cast<int>(pairs.size()) == n) return pairs;
    }
  }
  return pairs;
}

template std::vector<SsPair> drawSsPairs(const Project&, const ActivitySetTables&,
                                         const PrecedenceRelations&, const std::vector<int>&,
                                         double, RandomSource&);
template std::vector<SsPair> drawSsPairs(const Project&, const ActivitySetTables&,
                                         const PrecedenceRelations&, const std::vector<int>&,
                                         double, StreamSource&);

void printSsPairs(std::ostream& out, const std::vector<SsPair>& ssPairs) {
  out << "RANDOM SS PAIRS:"
      << "\n";
  for (const SsPair& pair : ssPairs) out << " (" << pair.first << " - " << pair.second << ")";
  out << "\n";
}

}  // namespace srcpsp
