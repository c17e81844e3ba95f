#pragma once

#include <cstdint>

#include "policy/start_rule.h"
#include "simulation/run_tables.h"

// The remaining amounts of a simulated run, in the forms of KernelChoice::amounts.
namespace srcpsp::kernel {

// The remaining amounts as the packed word (policy/packed_amounts.h), held
// in a register for the run: the SS test and every resource in one
// subtraction.
struct PackedAmounts {
  static constexpr AmountKind kind = AmountKind::packed;
  std::uint64_t remaining = 0;
  PackedAmounts(const RunTables&, unsigned char* image)
      : remaining(*imagePart<std::uint64_t>(image, 0)) {}
  bool take(const ActivityState* state, int a) { return takeUnlessHeldBack(state, a, false); }
  // The same where the SS test is the caller's: held back clears the guard
  // of the lane of the count.
  bool takeUnlessHeldBack(const ActivityState* state, int a, bool heldBack) {
    const std::uint64_t difference = (remaining | packedGuards) - state[a].demand;
    if (((difference & packedGuards) ^ (std::uint64_t{heldBack} << 63)) != packedGuards)
      return false;
    remaining = difference ^ packedGuards;
    return true;
  }
  void give(const ActivityState* state, int e) { remaining += state[e].demand; }
  static void releaseSsSuccessor(ActivityState* state, int s) { state[s].demand -= packedSsUnit; }
};

// Any other amounts: the rule's own steps, so that rounding comes out alike.
struct RuleAmounts {
  static constexpr AmountKind kind = AmountKind::rounded;
  double* remaining;
  const StartRuleTables& rule;
  const int* activityAt;
  RuleAmounts(const RunTables& t, unsigned char* image)
      : remaining(imagePart<double>(image, 0)), rule(*t.rule), activityAt(t.activityAt.data()) {}
  bool take(const ActivityState* state, int p) {
    return state[p].ssPending == 0 && takeResources(rule, remaining, activityAt[p]);
  }
  void give(const ActivityState*, int p) {
    const double* need =
        rule.requirement + static_cast<std::size_t>(activityAt[p]) * rule.resourceCount;
    for (int k = 0; k < rule.resourceCount; ++k) remaining[k] += need[k];
  }
  static void releaseSsSuccessor(ActivityState* state, int s) { --state[s].ssPending; }
};

}  // namespace srcpsp::kernel
