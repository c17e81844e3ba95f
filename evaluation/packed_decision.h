#pragma once

#include <cstdint>
#include <vector>

#include "evaluation/chain_tables.h"
#include "evaluation/state_code.h"

namespace srcpsp {

// The start rule's decision on the exact chain's words, for the policies
// where it decides what the rule decides, step for step: amounts that are
// whole numbers below 2^11 for at most four resources (so that one
// subtraction tests every resource exactly, as the simulation's packed
// amounts do), the sets telling the eligible activities (no eligible set in
// the key), and at most 128 activities. Everything else takes the rule's
// own steps (chain_state.h), which the tests hold it against.
//
// The eligible activities are bits of their list positions, so a pass in
// list order is a walk from bit 0 up.
struct PackedDecision {
  bool usable = false;
  int positionWords = 0;                // ceil(n / 64)
  std::uint64_t availability = 0;       // packed (policy/packed_amounts.h)
  std::vector<std::uint64_t> demand;    // [0, n): packed requirements, by activity
  std::vector<int> activityAt;          // [0, n): by list position
  std::vector<int> positionOf;          // [0, n): by activity
  std::vector<BitWord> ssPredecessors;  // [0, n*words): SS predecessor set, by activity
  std::vector<int> successorStart;      // [0, n]: into successors
  std::vector<int> successors;          // direct successors, by activity
};

PackedDecision buildPackedDecision(const ChainTables& t);

// The most activities the packed decision takes, and the most words of
// their code (under three phases, 27 digits a word).
inline constexpr int mostPackedActivities = 128;
inline constexpr int mostPackedCodeWords =
    (mostPackedActivities - 2 + codedPerThreePhaseWord - 1) / codedPerThreePhaseWord;

// A stored state of the exact chain as the packed decision reads it.
struct PackedState {
  BitWord finished[2], notStarted[2];  // activity bits
  BitWord eligible[2];                 // position bits
  std::uint64_t remaining = 0;         // packed
  BitWord code[mostPackedCodeWords];   // the key, where it is the sets' code
};

// The state of a key (finished and not-started sets), its eligible
// positions and remaining amounts derived.
void packedStateOf(const ChainTables& t, const PackedDecision& d, const BitWord* key,
                   PackedState& state);

// The key the completion of f leads to from state: the finished set with f,
// the not-started set after the rule's decision. Whether it starts the end
// activity.
bool packedArrival(const ChainTables& t, const PackedDecision& d, const PackedState& state, int f,
                   BitWord* key);

}  // namespace srcpsp
