#pragma once

#include <memory>

#include "evaluation/exact_chain.h"
#include "parallel/worker_pool.h"
#include "policy/drawn_policy.h"
#include "project/duration_model.h"
#include "project/project.h"

namespace srcpsp {

// The ample-resources bound: the exact chain of the project's precedence
// network with every activity started as soon as its predecessors have
// finished (no resources, no SS pairs), the expected makespan of the
// Markov PERT network, below that of every policy. The durations are
// those of a law the chains take (exact_chain.h).
ExactChainResult evaluatePertBound(const Project& project, const DurationModel& durations,
                                   const ChainLimits& limits, WorkerPool* pool);
// The policy whose exact chain the bound is: the network, any order.
std::unique_ptr<DrawnPolicy> pertNetworkPolicy(const Project& project,
                                               const DurationModel& durations);

}  // namespace srcpsp
