#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace srcpsp {

// What bounds a chain (the merged, the exact and the ample-resources one
// alike) and how it ended.

// The most states a level of a compact chain can hold, whatever the memory:
// 64 partitions of 2^26 states.
inline constexpr long long mostChainStates = 64LL << 26;

struct ChainLimits {
  long long maxStates = mostChainStates;  // states per level
  std::uint64_t memoryBudget = 0;         // bytes for the levels and the work of a block
  // Every decision by the rule's own steps, never the packed form
  // (packed_decision.h): the reference the tests hold the packed form to.
  bool ruleDecisions = false;
  // Where the level being expanded is kept while the next is filled (a
  // folder; empty: in memory): level_spill.h.
  std::string spillDirectory = {};
  // Set (by Ctrl-C): the chain ends between two blocks, as stopped.
  const std::atomic<bool>* stop = nullptr;
};

// spillFailed: a spill file could not be made, written or read (the
// result's message says which and why); stopped: the stop flag was set.
// Neither has figures.
enum class ChainStatus { ok, overflow, tooLarge, spillFailed, stopped };

}  // namespace srcpsp
