#pragma once

#include <mpi.h>

#include <cassert>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "evaluation/chain_engine.h"

namespace srcpsp {

// What a rank keeps beside the chain to run a level with the other ranks.
// Every rank holds the whole level's order (a partition byte a state,
// ChainLevel::order) and the records of its own partitions.
// Calling sequence: createRankWork; per block of the level being expanded,
// findOwnSources, expandOwnSources, addStalls, exchangeArrivals,
// commitReceived, then placeCreated; closeLookups once the level is
// complete. With a spill folder, spillOwnLevel once a level is complete,
// and readOwnSources in place of findOwnSources while it is expanded.
struct StallEntry {
  std::uint64_t position;  // of the source in its level
  double probability;
};

// A state created in a block: its first arrival's order (the arrival's
// birth word, below levelStates * activities) above its partition's bits,
// so that the words sort by first arrival.
using CreatedState = std::uint64_t;
inline constexpr int createdPartitionBits = 6;
static_assert(chainPartitions == 1 << createdPartitionBits);

inline CreatedState createdState(std::uint64_t birth, int partition) {
  assert(birth < std::uint64_t{1} << (64 - createdPartitionBits));
  return birth << createdPartitionBits | static_cast<std::uint64_t>(partition);
}
inline std::uint8_t partitionOfCreated(CreatedState state) {
  return static_cast<std::uint8_t>(state & (chainPartitions - 1));
}

// An own source of the block: its place in the whole level and its record.
struct OwnSource {
  std::uint64_t position;
  const BitWord* record;
};

struct RankWork {
  MPI_Comm comm = MPI_COMM_NULL;
  int rank = 0, ranks = 1;
  std::vector<OwnSource> sources;                  // the block's own sources, in order
  std::vector<std::vector<StallEntry>> stalls;     // [0, blockChunks): per chunk of own sources
  std::vector<std::vector<CreatedState>> created;  // [0, chainPartitions): own, by birth
  std::vector<CreatedState> allCreated;            // the block's, of every rank, by birth
  std::vector<std::uint8_t> createdOrder;          // their partitions
  std::vector<BitWord> headers;  // [0, ranks * (endPartition + 1)): the messages' counts
  std::vector<BitWord> receive;  // a block's arrivals from the other ranks, by source rank
  std::vector<MPI_Aint> pieces;  // of a message in the chunks: where each begins
  std::vector<int> pieceBytes;   // and its length
  std::vector<int> sendCounts, sendOffsets, receiveCounts, receiveOffsets;  // [0, ranks)
  std::vector<MPI_Datatype> sendTypes, receiveTypes;                        // [0, ranks)
};

inline int ownerOf(int partition, int ranks) {
  return partition == endPartition ? 0 : partition % ranks;
}

RankWork createRankWork(MPI_Comm comm);

// The own sources of the ordered level's block [first, last), read from
// the level's order; consumed (per partition, the states read so far)
// advances past the block.
void findOwnSources(const Chain& chain, RankWork& x, const ChainLevel& level, std::size_t first,
                    std::size_t last, std::uint32_t* consumed);

// The block's own sources in chunks over the pool, each with its place in
// the whole level; the stalls each source adds, with its place, kept apart.
// Returns the chunks used.
int expandOwnSources(Chain& chain, RankWork& x);

// Each arrival of the used chunks to its partition's owner.
void exchangeArrivals(Chain& chain, RankWork& x, int usedChunks);

// The arrivals received and the rank's own in the used chunks, partition
// by partition in the order of their sources, into the level being filled
// (and chain.end on rank 0); the states created kept in x.created.
void commitReceived(Chain& chain, RankWork& x, ChainLevel& next, int usedChunks);

// The states the block created on every rank, by first arrival, appended
// to the order of the level being filled; false where memory cannot be had.
bool placeCreated(Chain& chain, RankWork& x, ChainLevel& next);

// The stalls of the block whose sources begin at blockFirst, summed per
// chunk of the whole level and the chunks in order, into chain.stall.
void addStalls(Chain& chain, RankWork& x, std::uint64_t blockFirst, int usedChunks);

std::uint64_t rankWorkBytes(const RankWork& x);

// Whether the condition holds on any rank (every rank calls it).
bool anyRankFailed(const RankWork& x, bool failed);

// With a spill folder: the own records of the complete level written to
// the rank's spill file in the level's order, their pages given back, the
// order kept (level.spilled set; the holder of the first state keeps its
// values in level.spilledFirst). Without one, or for an empty level, it
// does nothing. False on every rank where the file failed on any.
bool spillOwnLevel(Chain& chain, RankWork& x, ChainLevel& level);

// The own sources of the spilled level's block [first, last), read back
// from the rank's file into the chain's spill buffer; false where the read
// failed (the rank then has no sources in the block).
bool readOwnSources(Chain& chain, RankWork& x, const ChainLevel& level, std::size_t first,
                    std::size_t last);

// The message of the first rank whose spill file failed, naming the rank,
// on every rank; empty where none failed.
std::string firstSpillError(const RankWork& x, const LevelSpill& spill);

}  // namespace srcpsp
