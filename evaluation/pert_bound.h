#pragma once

#include "evaluation/exact_chain.h"
#include "parallel/worker_pool.h"
#include "project/project.h"

namespace srcpsp {

// The ample-resources bound: the exact chain of the project's precedence
// network with every activity started as soon as its predecessors have
// finished (no resources, no SS pairs), the expected makespan of the
// Markov PERT network, below that of every policy.
ExactChainResult evaluatePertBound(const Project& project, const ChainLimits& limits,
                                   WorkerPool* pool);

}  // namespace srcpsp
