#pragma once

#include <mpi.h>

#include <cstdint>

#include "evaluation/chain_limits.h"
#include "evaluation/exact_chain.h"
#include "parallel/worker_pool.h"
#include "policy/start_tables.h"

namespace srcpsp {

// The exact chain with each level's partitions spread over the ranks of a
// communicator: rank r holds the partitions q with q % ranks == r (and rank
// 0 the sums where the end activity starts). Every rank expands the states
// it holds, in their order in the whole level, and sends each arrival to
// its partition's owner, which merges the arrivals from all ranks in the
// order of their sources. The figures are the same bits as one process's
// (evaluateExactChain) for any number of ranks.
//
// Called by every rank of comm with the same rule and limits; limits'
// memoryBudget is the rank's own. The result is the same on every rank
// but for peakBytes, which is the rank's own peak.
ExactChainResult evaluateExactChainOverRanks(const StartRuleTables& rule, const ChainLimits& limits,
                                             WorkerPool* pool, MPI_Comm comm);

}  // namespace srcpsp
