#pragma once

#include <mpi.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "evaluation/chain_engine.h"

namespace srcpsp {

// What a rank keeps beside the chain to run a level with the other ranks.
// Calling sequence: createRankWork; per level placeLevel once the level is
// complete; per block of the level being expanded, expandOwnSources, then
// exchangeArrivals, then commitReceived; the sums of the stalls by
// addStalls.
struct StallEntry {
  std::uint64_t position;  // of the source in its level
  double probability;
};

struct RankWork {
  MPI_Comm comm = MPI_COMM_NULL;
  int rank = 0, ranks = 1;
  std::vector<std::uint64_t> position[2];  // per level: the ordered states' places in the level
  std::vector<std::vector<StallEntry>> stalls;  // [0, blockChunks): per chunk of own sources
  std::vector<BitWord> send, receive;           // a block's arrivals, by destination and source
  std::vector<int> sendCounts, sendOffsets, receiveCounts, receiveOffsets;  // [0, ranks)
};

inline int ownerOf(int partition, int ranks) {
  return partition == endPartition ? 0 : partition % ranks;
}

RankWork createRankWork(MPI_Comm comm);

// The places of the level's ordered states in the whole level, by the
// order of first arrivals over all ranks; the lookups are released after.
void placeLevel(Chain& chain, RankWork& x, ChainLevel& level, std::vector<std::uint64_t>& position);

// The own sources [first, last) of the ordered level, in chunks over the
// pool; the stalls each source adds, with its place, kept apart.
void expandOwnSources(Chain& chain, RankWork& x, const ChainLevel& level,
                      const std::vector<std::uint64_t>& position, std::size_t first,
                      std::size_t last);

// Each arrival of the used chunks to its partition's owner.
void exchangeArrivals(Chain& chain, RankWork& x, int usedChunks);

// The arrivals received, partition by partition in the order of their
// sources, into the level being filled (and chain.end on rank 0).
void commitReceived(Chain& chain, RankWork& x, ChainLevel& next);

// The stalls of the block whose sources begin at blockFirst, summed per
// chunk of the whole level and the chunks in order, into chain.stall.
void addStalls(Chain& chain, RankWork& x, std::uint64_t blockFirst, int usedChunks);

std::uint64_t rankWorkBytes(const RankWork& x);

}  // namespace srcpsp
