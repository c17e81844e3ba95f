#pragma once

#include <cstddef>
#include <cstdint>

#include "policy/start_tables.h"

namespace srcpsp {

// The start rule's amounts as lanes of one word, for the policies whose
// amounts pack (amountsPack): resource k in bits 12k to 12k+10 with a guard
// bit above each lane. Subtracting a demand from the remaining amounts with
// the guards set borrows a guard away exactly where a lane lacks, and no
// borrow crosses into the next lane; on whole amounts below 2^11 every sum
// and difference the rule forms is exact, so one subtraction decides what
// takeResources decides, and a refused start leaves nothing to undo. The
// simulation also keeps the count of SS predecessors not yet started in
// bits 48 to 62 of the demands, with the guard of its lane in bit 63.
inline constexpr int packedResourceBits = 12;
inline constexpr int packedResourceLimit = 4;  // resources
inline constexpr double packedAmountLimit = 1 << (packedResourceBits - 1);
inline constexpr std::uint64_t packedResourceGuards = 0x0000'8008'0080'0800ull;
inline constexpr std::uint64_t packedSsUnit = std::uint64_t{1} << 48;
inline constexpr std::uint64_t packedGuards = packedResourceGuards | std::uint64_t{1} << 63;

// Whether a policy's amounts pack: at most four resources, and every
// availability and requirement a whole number in [0, 2^11).
bool amountsPack(const StartRuleTables& t);

std::uint64_t packedAmounts(const double* amounts, int resources);

inline std::uint64_t packedRequirement(const StartRuleTables& t, int activity) {
  return packedAmounts(t.requirement + static_cast<std::size_t>(activity) * t.resourceCount,
                       t.resourceCount);
}

// takeResources on packed words: whether demand fits remaining, and if so
// remaining less demand (guards: the lanes tested).
inline bool takePacked(std::uint64_t& remaining, std::uint64_t demand,
                       std::uint64_t guards = packedResourceGuards) {
  const std::uint64_t difference = (remaining | guards) - demand;
  if ((difference & guards) != guards) return false;
  remaining = difference ^ guards;
  return true;
}

}  // namespace srcpsp
