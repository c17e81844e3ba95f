#pragma once

#include <ostream>
#include <vector>

#include "evaluation/generation_scratch.h"
#include "evaluation/state_store.h"
#include "policy/start_tables.h"

namespace srcpsp {

enum class StateLookup { indexed, plainScan };

struct GenerationOptions {
  StateLookup lookup = StateLookup::indexed;
  StateKey key = StateKey::finishedSet;
};

// The figures of the reported state: the first state of the level before the
// last non-empty one, recorded when that level closed. When nothing could
// start at the project start there is no such level: probability 0, time 0
// and every resource free.
struct EvaluationResult {
  std::vector<double> remaining;  // [0, K)
  double probability = 0.0;
  double time = 0.0;
};

struct Generation {
  bool overflow = false;      // a level reached the store's capacity
  int currentBuffer = 0;      // the buffer that is current at the end
  int levels = 0;             // levels finished (the last progress mark)
  int largestLevel = 0;       // the most states one level held
  long long totalStates = 0;  // states created, the initial state included
  // Probability of the states with nothing in progress and something not
  // yet started: the paths on which the policy stalls.
  double stallProbability = 0.0;
  EvaluationResult reported;  // without an overflow
};

// The policy's Markov chain, level k holding the states after k completions,
// arrivals with the same key merged into the state created first. Writes
// "[k]" to progress (if given) after each finished level. Ends at the first
// empty level, or at once when a level would reach the capacity.
Generation generateStates(StateStore& store, GenerationScratch& scratch,
                          const StartRuleTables& tables, std::ostream* progress,
                          GenerationOptions options = {});

// The same with work areas of its own.
Generation generateStates(StateStore& store, const StartRuleTables& tables, std::ostream* progress,
                          StateLookup lookup = StateLookup::indexed);

}  // namespace srcpsp
