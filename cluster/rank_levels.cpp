// The levels of a compact chain (exact or merged) over the ranks: runLevels's loop, with
// every decision (a level's size, whether it fits) taken by all ranks
// together, so that all of them take the same steps.
#include <algorithm>
#include <cstring>

#include "cluster/rank_chain.h"
#include "cluster/rank_level.h"

namespace srcpsp {
namespace {

// MPI_Allreduce is collective, so every rank must reach each call in the same order; a rank that
// returned early on its own would leave the others waiting.
long long sumOverRanks(const RankWork& x, long long value) {
  long long total = 0;
  MPI_Allreduce(&value, &total, 1, MPI_LONG_LONG, MPI_SUM, x.comm);
  return total;
}

bool anyRank(const RankWork& x, bool value) { return sumOverRanks(x, value ? 1 : 0) > 0; }

// The initial state, kept by its partition's owner alone.
void writeOwnInitialState(Chain& chain, RankWork& x, ChainLevel& level) {
  // Every rank writes the state first, so all hold the same order for the level; resetting the
  // partitions owned elsewhere then leaves its record on one rank, and sums over ranks count it
  // once.
  writeInitialState(chain, level);
  for (int q = 0; q < chainPartitions; ++q)
    if (ownerOf(q, x.ranks) != x.rank)
      chain.outOfMemory = !resetPartition(chain.pages, level.part[q]) || chain.outOfMemory;
  chain.outOfMemory = anyRank(x, chain.outOfMemory);
}

// charged is the highest size billed so far, so only growth past it is added. With charged at 100,
// a size of 130 charges 30, and a later size of 90 charges 0 because the min keeps the unsigned
// difference from wrapping.
void chargeGrowth(Chain& chain, const RankWork& x, std::uint64_t& charged) {
  const std::uint64_t bytes = chunkBytes(chain) + rankWorkBytes(x);
  charge(chain.meter, bytes - std::min(bytes, charged));
  charged = std::max(bytes, charged);
}

// Whether the level being filled still fits, decided by all ranks: the
// exact chain's level may hold maxStates, the merged chain's one fewer.
bool nextFits(Chain& chain, const RankWork& x, const ChainLevel& next, int usedChunks) {
  const bool memory = chain.outOfMemory || !withinBudget(chain.meter);
  bool full = false;
  for (const ChainPartition& part : next.part) full = full || part.count >= (1u << stateBits);
  for (int c = 0; c < usedChunks; ++c)
    chain.unordered = chain.unordered || chain.chunks[c].unordered;
  // Memory and budget are each rank's own, so the flag is reduced before the return that tests it;
  // all ranks then leave here together.
  chain.outOfMemory = anyRank(x, memory);
  if (chain.outOfMemory) return false;
  chain.unordered = anyRank(x, chain.unordered);
  // chain.unordered already agrees on all ranks, so the short circuit skips the second reduction
  // on all of them or on none.
  if (chain.unordered || anyRank(x, full)) return false;
  // A rank has records only in its own partitions, so the counts must be summed to get the level's
  // size.
  const long long states = sumOverRanks(x, countStates(next));
  return chain.t.mode == ChainMode::exact ? states <= chain.limits.maxStates
                                          : states < chain.limits.maxStates;
}

// merged: the values of the level's first state, from the rank holding it.
void firstValues(const Chain& chain, const RankWork& x, const ChainLevel& level, double values[3]) {
  // The order is the same on every rank, so all name the same broadcast root without asking.
  const int holder = ownerOf(orderAt(level.order, 0), x.ranks);
  if (holder == x.rank)
    std::memcpy(values,
                level.spilled ? level.spilledFirst : valuesOf(chain.t, firstRecord(chain, level)),
                3 * sizeof(double));
  MPI_Bcast(values, 3, MPI_DOUBLE, holder, x.comm);
}

// Expands the current level (its order the same on every rank) into the
// next; false when the next exceeds what it may hold.
bool expandLevelOverRanks(Chain& chain, RankWork& x, ChainLevel& current, ChainLevel& next) {
  resetChainLevel(chain, next);
  std::uint64_t charged = chunkBytes(chain) + rankWorkBytes(x);
  std::uint32_t consumed[chainPartitions] = {};
  const std::size_t states = current.order.size;
  for (std::size_t first = 0; first < states; first += blockStates) {
    const std::size_t last = std::min(states, first + blockStates);
    // A failed read is only noted here: that rank goes on with no sources, because the others
    // still need it in the block's collective calls.
    bool read = true;
    if (current.spilled)
      read = readOwnSources(chain, x, current, first, last);
    else
      findOwnSources(chain, x, current, first, last, consumed);
    const int usedChunks = expandOwnSources(chain, x);
    // The block's first position lets the stalls be grouped by chunks of the whole level, not by a
    // rank's own chunks, so the rounding does not depend on the number of ranks.
    addStalls(chain, x, first, usedChunks);
    exchangeArrivals(chain, x, usedChunks);
    commitReceived(chain, x, next, usedChunks);
    if (!chain.outOfMemory) chain.outOfMemory = !placeCreated(chain, x, next);
    if (current.spilled)
      releaseOrder(chain.meter, current.order, last);
    else
      releaseExpanded(chain, current, last, consumed);
    // Billed before nextFits, whose budget check then sees this block's buffers.
    chargeGrowth(chain, x, charged);
    if (current.spilled && anyRankFailed(x, !read)) return false;
    if (!nextFits(chain, x, next, usedChunks)) return false;
  }
  return true;
}

LevelRun runLevelsOverRanks(Chain& chain, void* context) {
  RankWork& x = *static_cast<RankWork*>(context);
  // The exchange sends births and merges by them, so they must be kept from the first expansion
  // on.
  chain.keepsBirths = true;
  LevelRun run;
  int current = 0;
  writeOwnInitialState(chain, x, chain.levels[current]);
  closeLookups(chain, chain.levels[current]);
  long long states = static_cast<long long>(chain.levels[current].order.size);
  run.totalStates = run.largestLevel = states;
  chain.unordered = anyRank(x, chain.unordered);
  bool spilled = spillOwnLevel(chain, x, chain.levels[current]);
  while (states > 0 && !chain.outOfMemory && !chain.unordered && spilled) {
    ChainLevel& next = chain.levels[1 - current];
    double first[3] = {0.0, 0.0, 0.0};
    // Taken before the expansion, which releases the current level's records block by block.
    if (chain.t.mode == ChainMode::merged) firstValues(chain, x, chain.levels[current], first);
    run.fits = expandLevelOverRanks(chain, x, chain.levels[current], next);
    ++run.levels;
    if (!run.fits) break;
    closeLookups(chain, next);
    states = static_cast<long long>(next.order.size);
    run.largestLevel = std::max(run.largestLevel, states);
    run.totalStates += states;
    closeLevel(first, run);
    resetChainLevel(chain, chain.levels[current]);
    spilled = spillOwnLevel(chain, x, next);
    current = 1 - current;
  }
  // Only rank 0 owns endPartition and adds to these sums, so the others receive them here, also
  // after a break.
  MPI_Bcast(chain.end, 3, MPI_DOUBLE, 0, x.comm);
  run.fits = run.fits && !chain.outOfMemory && !chain.unordered;
  if (!chain.limits.spillDirectory.empty()) run.message = firstSpillError(x, chain.spill);
  if (!run.message.empty()) run.halted = ChainStatus::spillFailed, run.fits = false;
  withinBudget(chain.meter);
  return run;
}

}  // namespace

ExactChainResult evaluateExactChainOverRanks(const StartRuleTables& rule, const ChainLimits& limits,
                                             WorkerPool* pool, MPI_Comm comm) {
  // work lives on this stack frame and is passed by pointer as the loop's context, so it must
  // outlast the run.
  RankWork work = createRankWork(comm);
  return runExactChain(rule, limits, pool, runLevelsOverRanks, &work);
}

MergedChainResult evaluateMergedChainOverRanks(const StartRuleTables& rule,
                                               const ChainLimits& limits, WorkerPool* pool,
                                               MPI_Comm comm) {
  RankWork work = createRankWork(comm);
  return runMergedChain(rule, limits, pool, runLevelsOverRanks, &work);
}

}  // namespace srcpsp
