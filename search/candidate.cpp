/*
 * Reduces a candidate to a 128-bit key and tests its SS pairs against the pair rules. The key
 * hashes the canonical list instead of the list given, so lists that differ only in orders without
 * effect share one key. Both pair tests run through firstFault, which takes the pairs in their
 * given order and judges each against those accepted before it; pairsFault puts the outcome into
 * words, pairsAllowed into a yes or no.
 */
#include "search/candidate.h"

#include <functional>
#include <queue>
#include <set>
#include <utility>

namespace srcpsp {
namespace {

// The result depends on the order of the words as well as their values, so a caller for whom order
// must not count sorts first, as candidateKey does with pairs and arcs.
std::uint64_t mixWord(std::uint64_t hash, std::uint64_t word) {
  hash ^= word + 0x9E3779B97F4A7C15ull + (hash << 6) + (hash >> 2);
  hash *= 0xBF58476D1CE4E5B9ull;
  return hash ^ (hash >> 31);
}

// What the walk over the pairs found first, and at which pair.
enum class PairFault { none, tooMany, outside, order, repeated, linked, listOrder, resources };

struct FirstFault {
  PairFault fault = PairFault::none;
  std::size_t pair = 0;
};

// The range test comes first because the caller's later tests index arrays by both activities.
// Only a pair in range and in order enters seen.
PairFault shapeFault(const SsPair& pair, int n, std::set<std::pair<int, int>>& seen) {
  if (pair.first < 0 || pair.second < 0 || pair.first >= n || pair.second >= n)
    return PairFault::outside;
  if (pair.first >= pair.second) return PairFault::order;
  if (!seen.insert({pair.first, pair.second}).second) return PairFault::repeated;
  return PairFault::none;
}

// Files the pair's index in ssPairs under both of its activities, so that either one leads to the
// pairs it is already in.
void accept(std::vector<std::vector<int>>& pairsOf, const SsPair& pair, int number) {
  pairsOf[pair.first].push_back(number);
  pairsOf[pair.second].push_back(number);
}

}  // namespace

std::string pairText(const SsPair& pair) {
  std::string text(1, '(');
  text.append(std::to_string(pair.first)).append(" - ").append(std::to_string(pair.second));
  return text.append(1, ')');
}

bool isPermutation(const std::vector<int>& list, int n) {
  if (static_cast<int>(list.size()) != n) return false;
  std::vector<char> seen(n, 0);
  for (const int a : list) {
    // The range test guards seen[a]. With exactly n entries, all in range and none repeated, no
    // activity can be missing.
    if (a < 0 || a >= n || seen[a]) return false;
    seen[a] = 1;
  }
  return true;
}

// Kahn's walk over the orders that matter, the smallest free activity first.
std::vector<int> canonicalList(const SearchSpace& space, const std::vector<int>& priorityList) {
  const int n = space.activityCount;
  const std::vector<int> position = positionsOf(priorityList);
  std::vector<int> blockers(n, 0);  // activities ahead of it whose order with it matters
  // The counts are built from a's partners and paid back below from the placed activity's
  // partners, so they reach zero only if partnersOf names both sides of a pair. Example: in the
  // list 2, 0, 1 with only the order of 1 and 2 mattering, activity 1 has one blocker, 0 and 2 are
  // free, and the result is 0, 2, 1.
  for (int a = 0; a < n; ++a)
    for (const int b : partnersOf(space, a))
      if (position[b] < position[a]) ++blockers[a];
  std::priority_queue<int, std::vector<int>, std::greater<int>> free;
  for (int a = 0; a < n; ++a)
    if (blockers[a] == 0) free.push(a);
  std::vector<int> list;
  list.reserve(n);
  // For a permutation the walk places all n activities: the unplaced one that stands earliest in
  // priorityList never has a blocker left.
  while (!free.empty()) {
    const int a = free.top();
    free.pop();
    list.push_back(a);
    for (const int c : partnersOf(space, a))
      if (position[a] < position[c] && --blockers[c] == 0) free.push(c);
  }
  return list;
}

CandidateKey candidateKey(const SearchSpace& space, const Candidate& candidate) {
  // Two hashes of the same words, told apart by their starting values and by the constant mixed
  // into the second.
  CandidateKey key{{0x243F6A8885A308D3ull, 0x13198A2E03707344ull}};
  const auto add = [&](std::uint64_t word) {
    key.words[0] = mixWord(key.words[0], word);
    key.words[1] = mixWord(key.words[1], word ^ 0xA4093822299F31D0ull);
  };
  for (const int a : canonicalList(space, candidate.priorityList))
    add(static_cast<std::uint64_t>(a));
  // Marks the end of the list. No activity index has this value, so list entries and pairs cannot
  // run into each other.
  add(~std::uint64_t{0});
  // The first activity fills the high half and the second the low half: (1, 3) becomes 4294967299.
  // The 32-bit cast keeps the second out of the high half.
  std::vector<std::uint64_t> pairs;
  for (const SsPair& pair : candidate.ssPairs)
    pairs.push_back(static_cast<std::uint64_t>(pair.first) << 32 |
                    static_cast<std::uint32_t>(pair.second));
  // The order in which pairs were accepted does not count for the key.
  std::sort(pairs.begin(), pairs.end());
  for (const std::uint64_t pair : pairs) add(pair);
  if (candidate.arcs.empty()) return key;
  // A marker different from the one before the pairs, so the same numbers given as arcs and as
  // pairs are hashed differently.
  add(~std::uint64_t{1});
  std::vector<std::uint64_t> arcs;
  for (const PrecedenceArc& arc : candidate.arcs)
    arcs.push_back(static_cast<std::uint64_t>(arc.from) << 32 | static_cast<std::uint32_t>(arc.to));
  std::sort(arcs.begin(), arcs.end());
  for (const std::uint64_t arc : arcs) add(arc);
  return key;
}

namespace {

// The pair rules' tests, pair by pair in the order given, as the draw takes
// them: the first that fails.
FirstFault firstFault(const SearchSpace& space, const std::vector<int>& position,
                      const std::vector<SsPair>& ssPairs) {
  const int n = space.activityCount;
  // The pair index is a filler here; faultText answers this fault before it looks up a pair.
  if (static_cast<int>(ssPairs.size()) > n) return {PairFault::tooMany, 0};
  std::set<std::pair<int, int>> seen;
  std::vector<std::vector<int>> pairsOf(n);
  for (std::size_t p = 0; p < ssPairs.size(); ++p) {
    const SsPair& pair = ssPairs[p];
    PairFault fault = shapeFault(pair, n, seen);
    // Each later test runs only while no fault is found, so position and pairsOf are never indexed
    // by an activity out of range.
    if (fault == PairFault::none && !pairable(space, pair.first, pair.second))
      fault = PairFault::linked;
    if (fault == PairFault::none && position[pair.second] < position[pair.first])
      fault = PairFault::listOrder;
    if (fault == PairFault::none &&
        !resourcesCover(space.project, ssPairs, pairsOf, pair.first, pair.second))
      fault = PairFault::resources;
    if (fault != PairFault::none) return {fault, p};
    // Filed only after the pair has passed, so the resource test of pair p sees pairs 0 to p-1 and
    // not p itself.
    accept(pairsOf, pair, static_cast<int>(p));
  }
  return {};
}

std::string faultText(const FirstFault& found, const std::vector<SsPair>& ssPairs, int n) {
  if (found.fault == PairFault::tooMany)
    return std::to_string(ssPairs.size()) + " pairs, more than the " + std::to_string(n) +
           " the pair rules allow";
  const SsPair& pair = ssPairs[found.pair];
  const std::string named = "the pair " + pairText(pair);
  switch (found.fault) {
    case PairFault::outside:
      return named + " names an activity outside 0 to " + std::to_string(n - 1);
    case PairFault::order:
      return named + " does not name the smaller activity first";
    case PairFault::repeated:
      return named + " is given twice";
    case PairFault::linked:
      return named + " links activities by precedence";
    case PairFault::listOrder:
      return named + " has " + std::to_string(pair.second) + " ahead of " +
             std::to_string(pair.first) + " in the priority list";
    case PairFault::resources:
      return named + " fails the resource test: the resources do not " +
             "cover both activities and those paired with them by the pairs before it";
    default:
      return {};
  }
}

}  // namespace

std::string pairsFault(const SearchSpace& space, const std::vector<int>& priorityList,
                       const std::vector<SsPair>& ssPairs) {
  const FirstFault found = firstFault(space, positionsOf(priorityList), ssPairs);
  return found.fault == PairFault::none ? std::string()
                                        : faultText(found, ssPairs, space.activityCount);
}

// Takes positions, not the list, so a caller testing many pair sets against one list can work them
// out once.
bool pairsAllowed(const SearchSpace& space, const std::vector<int>& position,
                  const std::vector<SsPair>& ssPairs) {
  return firstFault(space, position, ssPairs).fault == PairFault::none;
}

}  // namespace srcpsp
