#pragma once

#include <cstdint>
#include <string>

#include "evaluation/chain_limits.h"
#include "parallel/worker_pool.h"
#include "policy/start_tables.h"

namespace srcpsp {

// The policy's makespan distribution without approximation: the probability
// that the end activity starts (the project finishes), the mean and
// standard deviation of the time at which it does, given that it does, and
// the probability of the paths on which nothing can complete any more.
struct ExactChainResult {
  ChainStatus status = ChainStatus::ok;
  double finishProbability = 0.0;
  double meanMakespan = 0.0;
  double standardDeviation = 0.0;
  double stallProbability = 0.0;
  int levels = 0;  // levels expanded (overflow: the level that did not fit)
  long long largestLevel = 0;
  long long totalStates = 0;  // states stored, the initial state included
  std::uint64_t peakBytes = 0;
  // overflow: a level held more states than allowed, before the memory ran
  // out (so the same for any larger budget)
  bool stateBound = false;
  std::string message;  // spillFailed: the file and the system's reason
};

// The chain of the policy's scheduling states, level k holding the states
// after k completions, each state the finished set with the set not yet
// started (and the eligible set, where the sets do not tell it): arrivals
// merge only into the same state. Each level is expanded in blocks of
// states over the pool's threads; the arrivals at one state are summed in
// the order of their sources, so the figures are the same bits for any
// number of threads. The durations are the rule's (rule.durations), of a
// law the chains take (chainPhases, project/duration_model.h): under Erlang
// durations of K > 1 phases a state also holds the phase reached by each
// activity in progress, and level k the states after k phase completions;
// the decisions stay at the completions.
ExactChainResult evaluateExactChain(const StartRuleTables& rule, const ChainLimits& limits,
                                    WorkerPool* pool);

}  // namespace srcpsp
