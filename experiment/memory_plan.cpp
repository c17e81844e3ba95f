#include "experiment/memory_plan.h"

#include <algorithm>

#include "runner/case_runner.h"

namespace srcpsp {

std::uint64_t simulationBytes(int runs) { return 8ull * static_cast<std::uint64_t>(runs); }

RowMemory planRowMemory(std::uint64_t share, const Project& project, const EvaluatorSet& evaluators,
                        int runs, int maxStates) {
  RowMemory plan;
  plan.makespans = evaluators.sim ? simulationBytes(runs) : 0;
  const bool dialogueStore = evaluators.merged && maxStates <= dialogueMaxStates;
  if (dialogueStore) {
    CaseLimits limits;
    limits.maxStates = maxStates;
    plan.store = storeBytesFor(project, limits);
  }
  plan.storeBudget = share - std::min(share, plan.makespans);
  plan.chains = plan.storeBudget;
  plan.storeGivenUp = dialogueStore && (evaluators.exact || evaluators.pert);
  return plan;
}

}  // namespace srcpsp
