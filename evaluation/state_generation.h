#pragma once

#include <ostream>

#include "evaluation/state_store.h"
#include "policy/start_tables.h"

namespace srcpsp {

enum class StateLookup { indexed, plainScan };

struct Generation {
  bool overflow = false;      // a level reached the store's capacity
  int currentBuffer = 0;      // the buffer that is current at the end
  int levels = 0;             // levels finished (the last progress mark)
  int largestLevel = 0;       // the most states one level held
  long long totalStates = 0;  // states created, the initial state included
};

// The policy's Markov chain, level k holding the states after k completions,
// arrivals with equal finished sets merged into the state created first.
// Writes "[k]" to progress (if given) after each finished level. Ends at the
// first empty level, or at once when a level would reach the capacity.
Generation generateStates(StateStore& store, const StartRuleTables& tables, std::ostream* progress,
                          StateLookup lookup = StateLookup::indexed);

}  // namespace srcpsp
