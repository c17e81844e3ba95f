#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "policy/class_rules.h"
#include "policy/policy_class.h"
#include "policy/ss_pairs.h"
#include "search/search_space.h"

namespace srcpsp {

// A policy of the searched class (policy_class.h): a priority list and, for
// ss, SS pairs in the order the pair rules accept them in, for pp the arcs
// added in the order they were (class_rules.h).
struct Candidate {
  std::vector<int> priorityList;  // [0, n): position -> activity
  std::vector<SsPair> ssPairs;
  PolicyClass policyClass = PolicyClass::ss;
  std::vector<PrecedenceArc> arcs = {};
};

// The policy a candidate stands for, as 128 bits: the same for two lists
// that order alike every pair whose order matters (search_space.h) and the
// same pairs and arcs, different otherwise but for a hash collision.
struct CandidateKey {
  std::uint64_t words[2] = {0, 0};
  bool operator==(const CandidateKey&) const = default;
};

struct CandidateKeyHash {
  std::size_t operator()(const CandidateKey& key) const { return key.words[0]; }
};

// The canonical list: of all lists that order the pairs whose order matters
// as priorityList does, the one that takes the smallest activity first
// wherever it may.
std::vector<int> canonicalList(const SearchSpace& space, const std::vector<int>& priorityList);

CandidateKey candidateKey(const SearchSpace& space, const Candidate& candidate);

// Why the pairs, taken in their order, are not pairs the pair rules could
// accept for this list: a pair that is not (i, j) with i < j of the
// project's activities, is repeated, links activities by precedence, has j
// ahead of i in the list, fails the resource test against the pairs before
// it, or one pair too many (more than n). Empty when they are.
std::string pairsFault(const SearchSpace& space, const std::vector<int>& priorityList,
                       const std::vector<SsPair>& ssPairs);

// The same as a yes or no, for the search's own candidates (whose pairs are
// of the project's activities, i < j, without repeats).
bool pairsAllowed(const SearchSpace& space, const std::vector<int>& position,
                  const std::vector<SsPair>& ssPairs);

// "(i - j)", as the dialogue prints a pair.
std::string pairText(const SsPair& pair);

// Whether the list is a permutation of 0 .. n-1.
bool isPermutation(const std::vector<int>& list, int n);

}  // namespace srcpsp
