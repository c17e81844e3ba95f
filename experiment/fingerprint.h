#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "policy/class_rules.h"
#include "policy/policy_class.h"
#include "policy/ss_pairs.h"

namespace srcpsp {

// A stable 64-bit hash of a drawn policy: FNV-1a over the little-endian
// 32-bit words of n, the priority list, the pair count and the pairs. Two
// rows with the same fingerprint ran the same policy.
std::uint64_t policyFingerprint(const std::vector<int>& priorityList,
                                const std::vector<SsPair>& ssPairs);

// The same for a policy of any class, by what the start rule reads of it:
// rb's is ss's without pairs, ab's that of its pairs along the list, pp's
// goes on over a marker and the arcs (without arcs it is rb's).
std::uint64_t policyFingerprint(PolicyClass policyClass, const std::vector<int>& priorityList,
                                const std::vector<SsPair>& ssPairs,
                                const std::vector<PrecedenceArc>& arcs);

// The policy as text, the priority list and the pairs as the dialogue
// prints them, joined by a bar: "0 5 4 3 2 7 1 6 | (1 - 6) (2 - 7)"; without
// pairs the bar is left out. srcpsp-search --evaluate-policy reads it.
std::string policyText(const std::vector<int>& priorityList, const std::vector<SsPair>& ssPairs);

// Sixteen lower-case hexadecimal digits.
std::string fingerprintText(std::uint64_t fingerprint);

}  // namespace srcpsp
