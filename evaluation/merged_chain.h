#pragma once

#include <cstdint>
#include <string>

#include "evaluation/exact_chain.h"
#include "parallel/worker_pool.h"
#include "policy/start_tables.h"

namespace srcpsp {

// The dialogue's chain, states merged by finished set, stored compactly and
// expanded in parallel like the exact chain, so that its levels can hold as
// many states as the memory allows: the figures of the dialogue's store to
// the bit (the arrivals at a state taken in the same order).
struct MergedChainResult {
  ChainStatus status = ChainStatus::ok;
  // tooLarge because a state had more than mostOrdered activities in
  // progress, whose start order its record cannot hold (else: the budget).
  bool startOrderTooLong = false;
  double probability = 0.0;  // of the reported state
  double time = 0.0;
  double stallProbability = 0.0;
  int levels = 0;  // as the dialogue's progress marks
  long long largestLevel = 0;
  long long totalStates = 0;
  std::uint64_t peakBytes = 0;
  std::string message;  // spillFailed: the file and the system's reason
};

// A level holding maxStates states or more overflows, as the dialogue's.
MergedChainResult evaluateMergedChain(const StartRuleTables& rule, const ChainLimits& limits,
                                      WorkerPool* pool);

}  // namespace srcpsp
