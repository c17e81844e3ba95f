/*
 * Sizes the parts of one row's memory by arithmetic, before its tables exist, and leaves the rest
 * of the share to the store and the chains.
 */
#include "experiment/memory_plan.h"

#include <algorithm>

#include "project/activity_set.h"
#include "runner/case_runner.h"

namespace srcpsp {

std::uint64_t simulationBytes(int runs) { return 8ull * static_cast<std::uint64_t>(runs); }

std::uint64_t policyTableBytes(const Project& project) {
  const std::uint64_t n = static_cast<std::uint64_t>(std::max(project.activityCount, 0));
  const std::uint64_t setBytes =
      2 * static_cast<std::uint64_t>(blockCountFor(project.activityCount));
  // Taking away min(n, 1) keeps n = 0 from wrapping. For n = 4 the lists take 4 * (4 * 3 / 2) = 24
  // bytes.
  return 4 * (n * (n - std::min<std::uint64_t>(n, 1)) / 2) + 3 * n * setBytes;
}

RowMemory planRowMemory(std::uint64_t share, const Project& project, const EvaluatorSet& evaluators,
                        int runs, int maxStates) {
  RowMemory plan;
  plan.tables = policyTableBytes(project);
  plan.makespans = evaluators.sim ? simulationBytes(runs) : 0;
  const bool dialogueStore = evaluators.merged && maxStates <= dialogueMaxStates;
  if (dialogueStore) {
    CaseLimits limits;
    limits.maxStates = maxStates;
    plan.store = storeBytesFor(project, limits);
  }
  // The min stops the budget at 0 instead of wrapping: a share of 100 with 130 held gives 0.
  plan.storeBudget = share - std::min(share, plan.makespans + plan.tables);
  plan.chains = plan.storeBudget;
  plan.storeGivenUp = dialogueStore && (evaluators.exact || evaluators.pert);
  return plan;
}

}  // namespace srcpsp
