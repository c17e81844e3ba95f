#pragma once

#include <string>
#include <string_view>

#include "search/candidate.h"

namespace srcpsp {

// A policy as text, the priority list and the pairs as the dialogue prints
// them, joined by a bar: "0 5 4 3 2 7 1 6 | (1 - 6) (2 - 7)". Without
// pairs the bar is left out; blanks (line breaks too) may stand anywhere
// between the parts. A class other than ss comes first with a colon:
// "rb: 0 5 4 3 2 7 1 6", "ab: 0 2 1 3"; a text without one is of class ss.
// A pp policy's arcs stand where the pairs would: "pp: 0 2 1 3 | (2 -> 1)".
std::string policyText(const Candidate& candidate);

// Reads the text form. Returns why the text is not one (naming the token),
// or an empty string; says nothing yet of the project.
std::string parsePolicyText(std::string_view text, Candidate& candidate);

// Why the policy is not one of the project's class named: the list is not a
// permutation of 0 .. n-1, the pairs break the pair rules (pairsFault), the
// class has no pairs, an ab list puts an activity ahead of a predecessor, or
// a pp arc is not admissible after the arcs before it (class_rules.h).
// Empty when it is.
std::string policyFault(const SearchSpace& space, const Candidate& candidate);

}  // namespace srcpsp
