/*
 * Tests whether a policy's amounts fit the lanes of one word, and builds such words. packedAmounts
 * checks nothing itself, so amountsPack must have accepted the amounts first.
 */
#include "policy/packed_amounts.h"

#include <cmath>

namespace srcpsp {
namespace {

// 2047 passes, while 2048, 0.5 and NaN fail.
bool packs(double amount) {
  return amount >= 0.0 && amount < packedAmountLimit && amount == std::trunc(amount);
}

}  // namespace

bool amountsPack(const StartRuleTables& t) {
  bool small = t.resourceCount <= packedResourceLimit;
  for (int k = 0; k < t.resourceCount; ++k) small = small && packs(t.availability[k]);
  const std::size_t amounts = static_cast<std::size_t>(t.activityCount) * t.resourceCount;
  for (std::size_t i = 0; i < amounts; ++i) small = small && packs(t.requirement[i]);
  return small;
}

// Resource 0 takes the lowest lane: amounts 3 and 5 give 3 + 5 * 4096 = 20483.
std::uint64_t packedAmounts(const double* amounts, int resources) {
  std::uint64_t word = 0;
  for (int k = 0; k < resources; ++k)
    word |= static_cast<std::uint64_t>(amounts[k]) << (packedResourceBits * k);
  return word;
}

}  // namespace srcpsp
