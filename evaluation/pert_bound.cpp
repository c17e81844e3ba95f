#include "evaluation/pert_bound.h"

#include <numeric>

#include "policy/drawn_policy.h"

namespace srcpsp {

ExactChainResult evaluatePertBound(const Project& project, const ChainLimits& limits,
                                   WorkerPool* pool) {
  Project network = project;
  network.resourceCount = 0;
  network.availability.clear();
  network.requirement.clear();
  std::vector<int> anyOrder(project.activityCount);
  std::iota(anyOrder.begin(), anyOrder.end(), 0);
  const auto policy = makePolicy(std::move(network), std::move(anyOrder), {});
  return evaluateExactChain(policy->tables, limits, pool);
}

}  // namespace srcpsp
