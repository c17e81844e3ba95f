#pragma once

#include <mpi.h>

#include <cstdint>
#include <vector>

#include "optimum/optimum.h"
#include "optimum/optimum_passes.h"
#include "project/duration_model.h"

namespace srcpsp {

// The optimum (optimum/optimum.h) with each level's partitions spread over
// the ranks of a communicator: rank r holds the partitions p with p % ranks
// == r. The forward pass sends each arrival to its partition's owner, which
// builds the partition as one process would (a partition's content does
// not depend on the order of its arrivals); the backward pass asks the
// owners of the next level's states for the values behind every completion
// of its own states, block by block. The figures are the same bits as
// evaluateOptimum's for any number of ranks. Under Erlang phases the
// backward pass needs every level whole: the levels are gathered on rank 0,
// which alone computes the values (its memory is then one process's).
//
// Called by every rank of comm with the same project and limits;
// limits.memoryBudget is the rank's own. The result is the same on every
// rank but for peakBytes and levelBytes, the rank's own. With a table
// (given on every rank or on none), rank 0's holds the decision table of
// evaluateOptimum; the walk along the policy goes level by level over the
// owners of the states, and the entries are gathered on rank 0 alone.
OptimumResult evaluateOptimumOverRanks(const Project& project, const DurationModel& durations,
                                       const OptimumLimits& limits, WorkerPool* pool, MPI_Comm comm,
                                       DecisionTable* table = nullptr);

// What a rank keeps beside the levels (rank_optimum_forward.cpp,
// rank_optimum.cpp).
struct OptimumRanks {
  MPI_Comm comm = MPI_COMM_NULL;
  int rank = 0, ranks = 1;
  std::vector<int> sendCounts, sendOffsets, receiveCounts, receiveOffsets;  // [0, ranks)
};

inline int optimumOwner(int partition, const OptimumRanks& x) { return partition % x.ranks; }

long long sumOverOptimumRanks(long long value, void* context);  // context: OptimumRanks

// The counts and offsets of an MPI_Alltoallv whose send counts are set.
void exchangeCounts(OptimumRanks& x);

// LevelSteps::generate over the ranks (context: OptimumRanks).
bool generateOverRanks(LevelGeneration& gen, const StateLevel* level, const ForwardLimits& limits,
                       const Held& held, std::uint64_t& need, StateLevel& next, void* context);

}  // namespace srcpsp
