#pragma once

#include <cassert>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "evaluation/chain_state.h"
#include "evaluation/chain_store.h"
#include "evaluation/chain_tables.h"
#include "evaluation/exact_chain.h"
#include "evaluation/level_order.h"
#include "evaluation/level_spill.h"
#include "evaluation/merged_chain.h"
#include "evaluation/state_decision.h"
#include "parallel/line_allocator.h"
#include "parallel/worker_pool.h"

namespace srcpsp {

// The engine of the compact chains (chain_tables.h names the two; each has
// its expander in its own file: exact_chain.cpp, merged_chain.cpp). A level
// is stored in partitions chosen by the hash of a state's key, and expanded
// in blocks of states. A block's sources are expanded in chunks over the
// pool's threads, each chunk writing its arrivals in source order; then each
// partition takes the arrivals meant for it, chunk by chunk, so that the
// arrivals at a state are merged in the order of their sources whatever the
// threads. The arrivals that created a state, read again in source order,
// give the next level's order: that of first arrivals, the order a
// sequential generation would create its states in.
//
// Calling sequence: a Chain over the tables, its expander set; prepareChain;
// runLevels; the results read from the chain and the run.

// exact: the partition of the arrivals where the end activity starts.
inline constexpr int endPartition = chainPartitions;

// Sources per chunk and chunks per block: fixed, so that every sum taken
// per chunk or per block is the same whatever the threads.
inline constexpr int chunkStates = 256;
inline constexpr int blockChunks = 128;
inline constexpr std::size_t blockStates = static_cast<std::size_t>(chunkStates) * blockChunks;
// A partition of a level holds fewer than 1 << stateBits states.
inline constexpr int stateBits = 26;

// What a worker's expansion of a chunk of sources writes: their arrivals,
// each a record (key, payload, values), in source order, with the order of
// each arrival's source and completion in the level (position * n +
// completion: the ranks merge their arrivals by it). The tables keep room
// beyond the count (growChunkWork), so an arrival is written in place; and
// each worker's room starts a cache line of its own, for the workers write
// the counts at every arrival.
struct alignas(64) ChunkWork {
  LineVector<BitWord> arrivals;        // recordWords each, room for partition.size()
  LineVector<std::uint64_t> births;    // per arrival, room for partition.size()
  LineVector<std::uint8_t> partition;  // per arrival: room
  std::size_t count = 0;               // arrivals written
  double stall = 0.0;                  // probability of its sources that stall
  bool unordered = false;              // merged: a start order too long for its record
};

// A chunk's arrivals sorted by partition (stably) for the commit.
struct alignas(64) SortedChunk {
  LineVector<BitWord> sorted;              // recordWords each
  LineVector<std::uint64_t> births;        // per sorted arrival, where the chain keeps them
  LineVector<std::uint8_t> partition;      // per arrival, in source order
  LineVector<std::uint8_t> created;        // the partitions of the states created, in source order
  std::uint32_t offset[endPartition + 2];  // partition q: sorted [offset[q], offset[q + 1])
  double stall = 0.0;
  bool unordered = false;
};

// Per partition, which of the block's arrivals in it created a state, as
// its commit takes them (chunk by chunk): written by that partition's
// committer alone, so that no two write one cache line.
struct alignas(64) CreationMarks {
  LineVector<std::uint8_t>
      made;  // per arrival of the block in the partition: 1 where it created a state
  std::uint32_t chunkStart[blockChunks];  // where chunk c's arrivals begin in made
};

struct ChainLevel {
  ChainPartition part[chainPartitions];
  LevelOrder order;
  // Spilled: the states on disk in order, their pages and order given back,
  // and the first one's values.
  std::size_t spilled = 0;
  double spilledFirst[3] = {0.0, 0.0, 0.0};
};

struct Chain;

// Writes the arrivals of the stored state at this position of its level
// into the chunk.
using ChainExpander = void (*)(const Chain& chain, const BitWord* record, std::uint64_t position,
                               ChainScratch& s, ChunkWork& out);

struct Chain {
  Chain(const ChainTables& tables, const ChainLimits& l, WorkerPool* p, ChainExpander e)
      : t(tables), limits(l), pool(p), expand(e) {}
  const ChainTables& t;
  ChainLimits limits;
  WorkerPool* pool;
  ChainExpander expand;
  const void* expanderTables = nullptr;  // what the expander reads beside t
  MemoryMeter meter;
  ChainPages pages;
  ChainLevel levels[2];
  std::vector<ChainScratch> scratch;  // per worker
  // A worker's room for the chunk it expands, which it sorts into the
  // block's; like the scratch, not counted, so that what the budget takes
  // does not depend on the threads.
  std::vector<ChunkWork> work;       // per worker
  std::vector<SortedChunk> chunks;   // [0, blockChunks)
  std::vector<CreationMarks> marks;  // [0, chainPartitions)
  bool keepsBirths = false;          // the sorted chunks' births, for the ranks
  // Per chunk of the block, the number of the first state of every
  // partition that it reads.
  std::vector<std::uint32_t> chunkStarts;  // [0, blockChunks * chainPartitions)
  double end[3] = {0.0, 0.0, 0.0};         // exact: arrivals where the end activity starts
  double stall = 0.0;
  bool outOfMemory = false;
  bool unordered = false;
  bool stopped = false;
  LevelSpill spill;                 // with limits.spillDirectory
  std::vector<BitWord> spillBlock;  // one block's records, written or read
};

inline const double* valuesOf(const ChainTables& t, const BitWord* record) {
  return reinterpret_cast<const double*>(record + t.keyWords + t.payloadWords);
}

// Room for one more arrival after the count.
void growChunkWork(ChunkWork& out, const ChainTables& t);

inline void addArrival(ChunkWork& out, const ChainTables& t, const BitWord* keyAndPayload,
                       const double values[3], std::uint64_t birth) {
  const int head = t.keyWords + t.payloadWords;
  if (out.count == out.partition.size()) growChunkWork(out, t);
  BitWord* arrival = &out.arrivals[out.count * recordWords(t)];
  copyWords(arrival, keyAndPayload, head);
  std::memcpy(arrival + head, values, 3 * sizeof(double));
  out.births[out.count] = birth;
  out.partition[out.count++] = static_cast<std::uint8_t>(partitionOf(hashKey(arrival, t.keyWords)));
}

// The last arrival, its partition set to the end's.
inline void markEndArrival(ChunkWork& out) { out.partition[out.count - 1] = endPartition; }

// The decided state of completion j of the source by the rule's own steps:
// the state's total rate.
inline double decideCompletion(const ChainTables& t, ChainScratch& s, const StartContext& source,
                               double lambda, int j, StartContext& into) {
  const StartRuleTables& r = *t.rule;
  const int f = source.activeList[j];
  copyFrom(s.finishedAfter.data(), source.finishedSet, r.blockCount);
  s.finishedAfter[r.blockOf[f]] |= r.bitOf[f];
  into = intoContext(s);
  return decideArrival(r, source, lambda, j, s.finishedAfter.data(), into, s.newly.data());
}

// How a run of the levels went, for both chains' results.
struct LevelRun {
  bool fits = true;
  int levels = 0;  // expanded, the one that did not fit included
  long long largestLevel = 0, totalStates = 0;
  // merged: the first state of the level before the last one that held
  // states, and of the last closed level.
  double reported[2] = {0.0, 0.0}, lastClosed[2] = {0.0, 0.0};
  // spillFailed or stopped: the run ended early, without figures.
  ChainStatus halted = ChainStatus::ok;
  std::string message;  // spillFailed: why
};

// Sets up the chain's storage; false when the budget cannot take even that.
bool prepareChain(Chain& chain);
LevelRun runLevels(Chain& chain);

// The steps runLevels takes, for a runner that spreads a level's partitions
// over processes (cluster/): such a runner expands the states it holds
// with chain.expand, passing each state's position in the whole level.

// Writes the initial state into the level (or its sums into chain.end).
void writeInitialState(Chain& chain, ChainLevel& level);
// Empties a worker's room for a chunk.
void clearChunkWork(ChunkWork& w);
// The worker's arrivals w into out, sorted by partition (stably), with
// their births where the chain keeps them.
void sortByPartition(const Chain& chain, const ChunkWork& w, SortedChunk& out);
// One arrival at the state record, added (added) or there before.
void mergeArrival(const ChainTables& t, BitWord* record, const BitWord* arrival, bool added);
// A complete level keeps its records and its order only.
void closeLookups(Chain& chain, ChainLevel& level);
void resetChainLevel(Chain& chain, ChainLevel& level);
// The states of each partition in order are read in increasing number
// (consumed: how many of each the level's expansion has read), so once the
// states before last are expanded, every page below those read is free for
// the next level, and so is the order below last.
void releaseExpanded(Chain& chain, ChainLevel& level, std::size_t last,
                     const std::uint32_t* consumed);
long long countStates(const ChainLevel& level);
std::uint64_t chunkBytes(const Chain& chain);

// The level's first state, read before its expansion frees it.
inline const BitWord* firstRecord(const Chain& chain, const ChainLevel& level) {
  return stateRecord(chain.pages, level.part[orderAt(level.order, 0)], 0);
}

// merged: a level expanded whole, its first state's values (read before
// the expansion frees it) into the run.
void closeLevel(const double* firstValues, LevelRun& run);

// The exact and the merged chain of the rule with their levels run by
// runner (runLevels in evaluateExactChain and evaluateMergedChain).
ExactChainResult runExactChain(const StartRuleTables& rule, const ChainLimits& limits,
                               WorkerPool* pool, LevelRun (*runner)(Chain&, void*), void* context);
MergedChainResult runMergedChain(const StartRuleTables& rule, const ChainLimits& limits,
                                 WorkerPool* pool, LevelRun (*runner)(Chain&, void*),
                                 void* context);

}  // namespace srcpsp
