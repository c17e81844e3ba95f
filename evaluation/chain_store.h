#pragma once

#include <atomic>
#include <cassert>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "evaluation/chain_tables.h"

namespace srcpsp {

// The bytes a chain holds, against its budget. Charged where memory is
// obtained and released where it is given back; what the budget can take
// is judged between blocks of work, where the total does not depend on how
// the work was shared out. On a cache line of its own: the threads charge
// it, and the fields beside it in a chain are read at every arrival.
struct alignas(64) MemoryMeter {
  std::uint64_t budget = 0;
  std::atomic<std::uint64_t> used{0};
  std::uint64_t peak = 0;  // the most used seen at a check
};

inline void charge(MemoryMeter& meter, std::uint64_t bytes) { meter.used += bytes; }
inline void release(MemoryMeter& meter, std::uint64_t bytes) { meter.used -= bytes; }
// Records the peak; false when the use is beyond the budget.
bool withinBudget(MemoryMeter& meter);

// A state of a compact chain: its key words, its payload and three values
// (exact: the probability of entering it and the first two moments of the
// entry time summed over the arrivals, P, P E[T], P E[T^2]; merged: the
// probability and the mean entry time). While its level is filled, the
// index is kept beside it; it goes once the level is complete.
inline constexpr int chainStatesPerPage = 256;
inline constexpr int chainPartitions = 64;

// Pages of states of one size, given back to a free list rather than to the
// system, so that the levels reuse them. The sizes, read at every arrival,
// lie on another cache line than the lock the committers take.
struct alignas(64) ChainPages {
  int keyWords = 0;
  int valueWord = 0;          // keyWords + payload words: where the values begin
  std::size_t pageWords = 0;  // chainStatesPerPage * (valueWord + 3)
  MemoryMeter* meter = nullptr;
  alignas(64) std::mutex lock;
  std::vector<std::unique_ptr<BitWord[]>> free;
};

// An index entry: the state number plus one in the low bits, a few bits of
// the key's hash above them to spare most key comparisons; 0 is empty.
inline constexpr int entryStateBits = 27;
inline constexpr std::uint32_t entryStateMask = (1u << entryStateBits) - 1;
// The most states a partition can index.
inline constexpr std::uint32_t mostPartitionStates = entryStateMask - 1;

// Bits 32 to 36 of the hash: the low ones choose the slot, the high ones
// the partition.
inline std::uint32_t entryTag(std::uint64_t hash) {
  return static_cast<std::uint32_t>(hash >> 5) & ~entryStateMask;
}

// One of the partitions of a level that a key's hash chooses: its states
// in order of creation, and an open-addressing index of them.
//
// Calling sequence: resetPartition before each level; findOrAdd per
// arrival; releaseLookups once the level is complete; states read by
// number; releaseConsumedPages as the states are read for the last time.
// A cache line each: the partitions of a level are committed at once by
// different threads.
struct alignas(64) ChainPartition {
  std::vector<std::unique_ptr<BitWord[]>> pages;
  std::uint32_t count = 0;
  std::unique_ptr<std::uint32_t[]> index;  // [0, indexSize)
  std::uint32_t indexSize = 0;
  std::uint32_t lastCount = 0;  // the states of the last level it held
};

// The slot where a lookup of hash starts: its low half scaled to the size.
inline std::uint32_t indexSlot(std::uint64_t hash, std::uint32_t size) {
  return static_cast<std::uint32_t>((hash & 0xFFFFFFFFull) * size >> 32);
}

// The words of a stored state: key, payload, three values.
inline std::size_t stateWords(const ChainPages& pages) {
  return static_cast<std::size_t>(pages.valueWord) + 3;
}

inline BitWord* stateRecord(const ChainPages& pages, const ChainPartition& part,
                            std::uint32_t state) {
  assert(state < part.count);
  return part.pages[state / chainStatesPerPage].get() +
         (state % chainStatesPerPage) * stateWords(pages);
}

// The record's part after the payload: three doubles.
inline double* stateValues(const ChainPages& pages, BitWord* record) {
  return reinterpret_cast<double*>(record + pages.valueWord);
}

void createChainPages(ChainPages& pages, int keyWords, int payloadWords, MemoryMeter& meter);
// Empties the partition for a level, its index sized for as many states as
// its last level held; false where memory cannot be had.
bool resetPartition(ChainPages& pages, ChainPartition& part);
// Gives back the index of a complete level.
void releaseLookups(ChainPages& pages, ChainPartition& part);
// Gives back the pages of the first consumed states, read for the last
// time: the level being expanded frees its pages as it goes.
void releaseConsumedPages(ChainPages& pages, ChainPartition& part, std::uint32_t consumed);

// The record of the state with this key, added (key copied, the rest for
// the caller to write; its number is count - 1) when the partition has
// none; nullptr where memory cannot be had or the partition is full.
BitWord* findOrAdd(ChainPages& pages, ChainPartition& part, const BitWord* key, std::uint64_t hash,
                   bool& added);

inline std::uint64_t hashKey(const BitWord* key, int keyWords) {
  std::uint64_t h = 0x9E3779B97F4A7C15ull;
  for (int w = 0; w < keyWords; ++w) {
    h ^= key[w];
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 31;
  }
  return h * 0x94D049BB133111EBull;
}

inline int partitionOf(std::uint64_t hash) { return static_cast<int>(hash >> 58); }

// Asks the memory for the index entry where a lookup of hash starts.
inline void prefetchEntry(const ChainPartition& part, std::uint64_t hash) {
  __builtin_prefetch(part.index.get() + indexSlot(hash, part.indexSize));
}

// Asks the memory for the record of the state a lookup of hash would find
// among the first entries it probes (their line asked for a few arrivals
// before): a hint, which the index may have outgrown since.
inline void prefetchRecord(const ChainPages& pages, const ChainPartition& part,
                           std::uint64_t hash) {
  constexpr int probes = 4;
  const std::uint32_t tag = entryTag(hash);
  std::uint32_t at = indexSlot(hash, part.indexSize);
  for (int p = 0; p < probes; ++p, at = at + 1 == part.indexSize ? 0 : at + 1) {
    const std::uint32_t entry = part.index[at];
    if (entry == 0) return;
    if ((entry & ~entryStateMask) != tag) continue;
    const BitWord* record = stateRecord(pages, part, (entry & entryStateMask) - 1);
    __builtin_prefetch(record);
    __builtin_prefetch(record + pages.valueWord + 2);
    return;
  }
}

}  // namespace srcpsp
