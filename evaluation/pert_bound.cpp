/*
 * Evaluates the exact chain of the project stripped of its resources, through a policy built on
 * that copy.
 */
#include "evaluation/pert_bound.h"

#include <numeric>

#include "policy/drawn_policy.h"

namespace srcpsp {

std::unique_ptr<DrawnPolicy> pertNetworkPolicy(const Project& project,
                                               const DurationModel& durations) {
  Project network = project;
  network.resourceCount = 0;
  network.availability.clear();
  network.requirement.clear();
  std::vector<int> anyOrder(project.activityCount);
  // Without resources no activity competes for any, so the identity order serves.
  std::iota(anyOrder.begin(), anyOrder.end(), 0);
  auto policy = makePolicy(std::move(network), std::move(anyOrder), {});
  if (durations.law != DurationLaw::exponential) useDurations(*policy, durations);
  return policy;
}

ExactChainResult evaluatePertBound(const Project& project, const DurationModel& durations,
                                   const ChainLimits& limits, WorkerPool* pool) {
  // The temporary policy owns the tables and lives until the evaluation returns.
  return evaluateExactChain(pertNetworkPolicy(project, durations)->tables, limits, pool);
}

}  // namespace srcpsp
