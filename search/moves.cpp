/*
 * Draws one random change to a candidate's list, SS pairs or arcs. applyMove picks the helper by
 * kind, and each helper touches the candidate only after its tests have passed, so a false return
 * leaves it as it was. List and pairs bind each other: a list move that would turn a pair around
 * is refused, and pairs are drawn only in the current list's order. The choices come from the
 * stream, so the same candidate, kind and stream state give the same move.
 */
#include "search/moves.h"

#include <algorithm>

namespace srcpsp {
namespace {

constexpr int pairAttempts = 8;  // drawn pairs tried against the resource test

bool pairsInListOrder(const Candidate& c, const std::vector<int>& position) {
  for (const SsPair& pair : c.ssPairs)
    if (position[pair.second] < position[pair.first]) return false;
  return true;
}

// Moves the activity at position from just past the one at position to.
void moveActivity(std::vector<int>& list, int from, int to) {
  // The activity is saved first because the shift overwrites its slot. With the list 5 7 8 9, from
  // 0 to 2 gives 7 8 5 9, and from 3 to 1 gives 5 9 7 8. Shifting right needs copy_backward, as
  // source and target overlap.
  const int a = list[from];
  if (from < to)
    std::copy(list.begin() + from + 1, list.begin() + to + 1, list.begin() + from);
  else
    std::copy_backward(list.begin() + to, list.begin() + from, list.begin() + from + 1);
  list[to] = a;
}

// The positions of the partners of the activity at from, ascending.
std::vector<int> partnerPositions(const SearchSpace& space, const std::vector<int>& list,
                                  int from) {
  const std::vector<int> position = positionsOf(list);
  std::vector<int> positions;
  for (const int b : partnersOf(space, list[from])) positions.push_back(position[b]);
  std::sort(positions.begin(), positions.end());
  return positions;
}

bool moveInList(const SearchSpace& space, Candidate& c, MoveKind kind, SearchStream& stream) {
  const int n = space.activityCount;
  if (n < 2) return false;
  const int from = drawBelow(stream, n);
  if (partnersOf(space, c.priorityList[from]).empty()) return false;
  const std::vector<int> partners = partnerPositions(space, c.priorityList, from);
  if (partners.empty()) return false;
  int to = -1;
  if (kind == MoveKind::insertion) {
    to = partners[drawBelow(stream, static_cast<int>(partners.size()))];
  } else {
    // With partners at 2, 5 and 9 and from 6, after points to 9: ahead moves to 5, behind to 9. A
    // side without a partner ends the move as false.
    const auto after = std::upper_bound(partners.begin(), partners.end(), from);
    const bool ahead = drawBelow(stream, 2) == 0;
    if (ahead && after == partners.begin()) return false;
    if (!ahead && after == partners.end()) return false;
    to = ahead ? *(after - 1) : *after;
  }
  std::vector<int> list = c.priorityList;
  moveActivity(list, from, to);
  // All pairs are tested, since an insertion can pass several partners at once.
  if (!pairsInListOrder(c, positionsOf(list))) return false;
  c.priorityList =
      c.policyClass == PolicyClass::ab ? feasibleList(space.project, list) : std::move(list);
  return true;
}

// Whether b can be reached from a by the project's links and the arcs.
bool reaches(const Project& project, const std::vector<PrecedenceArc>& arcs, int a, int b) {
  std::vector<char> seen(project.activityCount, 0);
  std::vector<int> open{a};
  // Marking on push lets each activity enter the stack once, so the walk ends even on a cycle.
  seen[a] = 1;
  const auto visit = [&](int s) {
    if (!seen[s]) seen[s] = 1, open.push_back(s);
  };
  while (!open.empty()) {
    const int x = open.back();
    open.pop_back();
    if (x == b) return true;
    for (const int s : successorsOf(project, x)) visit(s);
    for (const PrecedenceArc& arc : arcs)
      if (arc.from == x) visit(arc.to);
  }
  return false;
}

bool addArc(const SearchSpace& space, Candidate& c, SearchStream& stream) {
  const int options = static_cast<int>(space.conflictList.size());
  if (static_cast<int>(c.arcs.size()) >= space.activityCount || options == 0) return false;
  const std::vector<int> position = positionsOf(c.priorityList);
  for (int attempt = 0; attempt < pairAttempts; ++attempt) {
    PrecedenceArc arc = space.conflictList[drawBelow(stream, options)];
    // The arc is turned to run with the list, whichever way round the conflict is stored.
    if (position[arc.to] < position[arc.from]) std::swap(arc.from, arc.to);
    // A path from to back to from would make the arc close a cycle; a path the other way already
    // gives its order. Either uses up an attempt.
    if (reaches(space.project, c.arcs, arc.to, arc.from) ||
        reaches(space.project, c.arcs, arc.from, arc.to))
      continue;
    c.arcs.push_back(arc);
    return true;
  }
  return false;
}

bool addPair(const SearchSpace& space, Candidate& c, SearchStream& stream) {
  const int n = space.activityCount;
  if (static_cast<int>(c.ssPairs.size()) >= n || space.pairableList.empty()) return false;
  const std::vector<int> position = positionsOf(c.priorityList);
  std::vector<SsPair> options;
  for (const SsPair& pair : space.pairableList)
    if (position[pair.first] < position[pair.second]) options.push_back(pair);
  const auto before = [](const SsPair& x, const SsPair& y) {
    return x.first != y.first ? x.first < y.first : x.second < y.second;
  };
  for (int attempt = 0; attempt < pairAttempts && !options.empty(); ++attempt) {
    const SsPair pair = options[drawBelow(stream, static_cast<int>(options.size()))];
    // The pairs must be sorted by first, then second: (2, 5) goes between (1, 4) and (3, 2). The
    // same search finds a duplicate.
    const auto at = std::lower_bound(c.ssPairs.begin(), c.ssPairs.end(), pair, before);
    if (at != c.ssPairs.end() && at->first == pair.first && at->second == pair.second) continue;
    std::vector<SsPair> pairs = c.ssPairs;
    pairs.insert(pairs.begin() + (at - c.ssPairs.begin()), pair);
    if (!pairsAllowed(space, position, pairs)) continue;
    c.ssPairs = std::move(pairs);
    return true;
  }
  return false;
}

}  // namespace

bool applyMove(const SearchSpace& space, Candidate& candidate, MoveKind kind,
               SearchStream& stream) {
  switch (kind) {
    case MoveKind::addPair:
      return addPair(space, candidate, stream);
    case MoveKind::removePair:
      if (candidate.ssPairs.empty()) return false;
      // Erasing keeps the remaining pairs in the sorted order that addPair's binary search needs.
      candidate.ssPairs.erase(candidate.ssPairs.begin() +
                              drawBelow(stream, static_cast<int>(candidate.ssPairs.size())));
      return true;
    case MoveKind::addArc:
      return addArc(space, candidate, stream);
    case MoveKind::removeArc:
      if (candidate.arcs.empty()) return false;
      candidate.arcs.erase(candidate.arcs.begin() +
                           drawBelow(stream, static_cast<int>(candidate.arcs.size())));
      return true;
    default:
      return moveInList(space, candidate, kind, stream);
  }
}

}  // namespace srcpsp
