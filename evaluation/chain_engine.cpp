#include "evaluation/chain_engine.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace srcpsp {
namespace {

constexpr std::size_t fewArrivals = 16384;
// A chunk's sources lie in one page of the level's order.
static_assert(orderPageEntries % chunkStates == 0 && blockStates % chunkStates == 0);

}  // namespace

void clearChunkWork(ChunkWork& w) {
  w.count = 0;
  w.stall = 0.0;
  w.unordered = false;
}

void growChunkWork(ChunkWork& out, const ChainTables& t) {
  const std::size_t room = std::max<std::size_t>(2 * out.partition.size(), 1024);
  out.arrivals.resize(room * recordWords(t));
  out.births.resize(room);
  out.partition.resize(room);
}

void sortByPartition(const Chain& chain, const ChunkWork& w, SortedChunk& out) {
  const int words = recordWords(chain.t);
  std::uint32_t count[endPartition + 1] = {};
  for (std::size_t a = 0; a < w.count; ++a) ++count[w.partition[a]];
  out.offset[0] = 0;
  for (int q = 0; q <= endPartition; ++q) out.offset[q + 1] = out.offset[q] + count[q];
  std::uint32_t next[endPartition + 1];
  std::copy(out.offset, out.offset + endPartition + 1, next);
  out.sorted.resize(w.count * words);
  out.births.resize(chain.keepsBirths ? w.count : 0);
  for (std::size_t a = 0; a < w.count; ++a) {
    const std::uint32_t to = next[w.partition[a]]++;
    copyWords(&out.sorted[std::size_t{to} * words], &w.arrivals[a * words], words);
    if (chain.keepsBirths) out.births[to] = w.births[a];
  }
  out.partition.assign(w.partition.begin(), w.partition.begin() + w.count);
  out.stall = w.stall;
  out.unordered = w.unordered;
}

void mergeArrival(const ChainTables& t, BitWord* record, const BitWord* arrival, bool added) {
  const int head = t.keyWords + t.payloadWords;
  double* values = reinterpret_cast<double*>(record + head);
  const double* in = reinterpret_cast<const double*>(arrival + head);
  if (added) {
    copyWords(record + t.keyWords, arrival + t.keyWords, t.payloadWords);
    std::memcpy(values, in, 3 * sizeof(double));
  } else if (t.mode == ChainMode::exact) {
    for (int v = 0; v < 3; ++v) values[v] += in[v];
  } else {
    const double pOld = values[0], pNew = pOld + in[0];
    values[1] = (pOld / pNew) * values[1] + in[1] * (in[0] / pNew);
    values[0] = pNew;
  }
}

namespace {

void addEnd(Chain& chain, const SortedChunk& w) {
  const int words = recordWords(chain.t), head = chain.t.keyWords + chain.t.payloadWords;
  for (std::uint32_t a = w.offset[endPartition]; a < w.offset[endPartition + 1]; ++a) {
    const double* in = reinterpret_cast<const double*>(&w.sorted[std::size_t{a} * words + head]);
    for (int v = 0; v < 3; ++v) chain.end[v] += in[v];
  }
}

// Partition q's arrivals of the block, chunk by chunk, in the order the
// commit takes them; the next chunks' first arrivals asked for from the
// memory as the walk enters a chunk.
struct ArrivalWalk {
  const Chain& chain;
  int q, usedChunks, words;
  int c = -1;
  std::uint32_t at = 0, last = 0;
  const BitWord* next() {
    while (at == last) {
      if (++c >= usedChunks) return nullptr;
      at = chain.chunks[c].offset[q], last = chain.chunks[c].offset[q + 1];
      for (int ahead = c + 1; ahead < std::min(usedChunks, c + 3); ++ahead)
        __builtin_prefetch(chunkArrival(chain.chunks[ahead].offset[q], ahead));
    }
    return chunkArrival(at++, c);
  }
  const BitWord* chunkArrival(std::uint32_t a, int chunk) const {
    return chain.chunks[chunk].sorted.data() + std::size_t{a} * words;
  }
};

// The arrivals of the block's chunks in partition q, in chunk order, as a
// pipeline: a few arrivals ahead the index entry where the lookup starts is
// asked for from the memory, half as many ahead the record it names.
// Whether each created a state goes to the partition's marks.
void commitPartition(Chain& chain, ChainLevel& next, int q, int usedChunks) {
  constexpr std::uint32_t ahead = 8, recordAhead = 4;
  const ChainTables& t = chain.t;
  ChainPartition& part = next.part[q];
  CreationMarks& marks = chain.marks[q];
  std::uint32_t arrivals = 0;
  for (int c = 0; c < usedChunks; ++c) {
    marks.chunkStart[c] = arrivals;
    arrivals += chain.chunks[c].offset[q + 1] - chain.chunks[c].offset[q];
  }
  if (marks.made.size() < arrivals) marks.made.resize(arrivals);
  ArrivalWalk walk{chain, q, usedChunks, recordWords(t)};
  const BitWord* ring[ahead];
  std::uint64_t hashes[ahead];
  auto fill = [&](std::uint32_t slot) {
    ring[slot] = walk.next();
    if (!ring[slot]) return;
    hashes[slot] = hashKey(ring[slot], t.keyWords);
    prefetchEntry(part, hashes[slot]);
  };
  for (std::uint32_t a = 0; a < std::min(arrivals, ahead); ++a) fill(a);
  for (std::uint32_t a = 0; a < arrivals; ++a) {
    const std::uint32_t slot = a % ahead;
    const BitWord* arrival = ring[slot];
    const std::uint64_t hash = hashes[slot];
    if (a + recordAhead < arrivals)
      prefetchRecord(chain.pages, part, hashes[(a + recordAhead) % ahead]);
    if (a + ahead < arrivals) fill(slot);
    bool added = false;
    BitWord* record = findOrAdd(chain.pages, part, arrival, hash, added);
    if (!record) return void(chain.outOfMemory = true);
    mergeArrival(t, record, arrival, added);
    marks.made[a] = added;
  }
}

// The partitions of the states chunk c's arrivals created, in the order of
// the arrivals: the sort kept the order within a partition.
void collectCreated(Chain& chain, int c) {
  SortedChunk& w = chain.chunks[c];
  const std::uint8_t* made[chainPartitions];
  for (int q = 0; q < chainPartitions; ++q)
    made[q] = chain.marks[q].made.data() + chain.marks[q].chunkStart[c];
  w.created.clear();
  for (const std::uint8_t q : w.partition)
    if (q != endPartition && *made[q]++) w.created.push_back(q);
}

}  // namespace

void closeLookups(Chain& chain, ChainLevel& level) {
  for (ChainPartition& part : level.part) releaseLookups(chain.pages, part);
}

long long countStates(const ChainLevel& level) {
  long long states = 0;
  for (const ChainPartition& part : level.part) states += part.count;
  return states;
}

namespace {

std::size_t levelStates(const ChainLevel& level) {
  return level.spilled ? level.spilled : level.order.size;
}

// The first state of each partition that every chunk of the block
// [first, last) reads, from those of the block (consumed), which advance
// past it.
void findChunkStarts(Chain& chain, const ChainLevel& level, std::size_t first, std::size_t last,
                     std::uint32_t* consumed) {
  std::uint32_t* starts = chain.chunkStarts.data();
  for (std::size_t from = first; from < last; from += chunkStates, starts += chainPartitions) {
    std::copy(consumed, consumed + chainPartitions, starts);
    const std::size_t count = std::min(last, from + chunkStates) - from;
    const std::uint8_t* order = orderRun(level.order, from, count);
    for (std::size_t i = 0; i < count; ++i) ++consumed[order[i]];
  }
}

// The sources [from, to) that chunk c of the block starting at first
// reads: from the block read back from the spill file where there is one,
// else from the level's pages by the chunk's starts.
void chunkSources(const Chain& chain, const ChainLevel& level, const BitWord* records,
                  std::size_t first, int c, std::size_t from, std::size_t to,
                  const BitWord** source) {
  if (records) {
    for (std::size_t at = from; at < to; ++at)
      source[at - from] = records + (at - first) * stateWords(chain.pages);
    return;
  }
  std::uint32_t next[chainPartitions];
  std::copy_n(&chain.chunkStarts[static_cast<std::size_t>(c) * chainPartitions], chainPartitions,
              next);
  const std::uint8_t* order = orderRun(level.order, from, to - from);
  for (std::size_t at = from; at < to; ++at) {
    const int q = order[at - from];
    source[at - from] = stateRecord(chain.pages, level.part[q], next[q]++);
  }
}

// Expands the sources [first, last) of the current level into the chunks,
// then commits them partition by partition into the next level.
void runBlock(Chain& chain, const ChainLevel& current, ChainLevel& next, std::size_t first,
              std::size_t last, const BitWord* records) {
  const int usedChunks = static_cast<int>((last - first + chunkStates - 1) / chunkStates);
  parallelFor(chain.pool, usedChunks, [&](long long c, int worker) {
    ChunkWork& w = chain.work[worker];
    clearChunkWork(w);
    const std::size_t from = first + static_cast<std::size_t>(c) * chunkStates;
    const std::size_t to = std::min(last, from + chunkStates);
    const BitWord* source[chunkStates];
    chunkSources(chain, current, records, first, static_cast<int>(c), from, to, source);
    for (std::size_t at = from; at < to; ++at) {
      if (at + 4 < to) __builtin_prefetch(source[at + 4 - from]);
      chain.expand(chain, source[at - from], at, chain.scratch[worker], w);
    }
    sortByPartition(chain, w, chain.chunks[c]);
  });
  std::size_t arrivals = 0;
  for (int c = 0; c < usedChunks; ++c) {
    chain.stall += chain.chunks[c].stall;
    chain.unordered = chain.unordered || chain.chunks[c].unordered;
    arrivals += chain.chunks[c].partition.size();
    addEnd(chain, chain.chunks[c]);
  }
  // Few arrivals are committed faster than the threads could be woken.
  WorkerPool* committers = arrivals < fewArrivals ? nullptr : chain.pool;
  parallelFor(committers, chainPartitions, [&](long long q, int) {
    commitPartition(chain, next, static_cast<int>(q), usedChunks);
  });
  if (chain.outOfMemory) return;
  parallelFor(committers, usedChunks,
              [&](long long c, int) { collectCreated(chain, static_cast<int>(c)); });
  for (int c = 0; c < usedChunks && !chain.outOfMemory; ++c) {
    const LineVector<std::uint8_t>& created = chain.chunks[c].created;
    chain.outOfMemory = !appendOrder(chain.meter, next.order, created.data(), created.size());
  }
}

}  // namespace

std::uint64_t chunkBytes(const Chain& chain) {
  std::uint64_t bytes = 0;
  for (const SortedChunk& w : chain.chunks)
    bytes += w.sorted.capacity() * sizeof(BitWord) + w.births.capacity() * sizeof(std::uint64_t) +
             w.partition.capacity() + w.created.capacity();
  for (const CreationMarks& m : chain.marks) bytes += m.made.capacity();
  return bytes;
}

void resetChainLevel(Chain& chain, ChainLevel& level) {
  WorkerPool* cleaners =
      countStates(level) < static_cast<long long>(fewArrivals) ? nullptr : chain.pool;
  bool reset[chainPartitions];
  parallelFor(cleaners, chainPartitions,
              [&](long long q, int) { reset[q] = resetPartition(chain.pages, level.part[q]); });
  for (const bool made : reset) chain.outOfMemory = chain.outOfMemory || !made;
  clearOrder(chain.meter, level.order);
  level.spilled = 0;
}

namespace {

// Whether the chain is to end before its end: a spill file failed, or the
// stop flag is set.
bool halted(Chain& chain) {
  if (chain.limits.stop && chain.limits.stop->load(std::memory_order_relaxed)) chain.stopped = true;
  return chain.stopped || !chain.spill.error.empty();
}

// The buffer of a spilled block, as large as the largest block spilled.
void growSpillBlock(Chain& chain, std::size_t words) {
  if (words <= chain.spillBlock.size()) return;
  charge(chain.meter, (words - chain.spillBlock.size()) * sizeof(BitWord));
  chain.spillBlock.resize(words);
}

// With a spill folder: the ordered level written to the file in the order
// of its expansion, block by block, then its pages and its order given
// back, so that only the level being filled stays in memory.
void spillLevel(Chain& chain, ChainLevel& level) {
  const std::size_t states = level.order.size, width = stateWords(chain.pages);
  if (chain.limits.spillDirectory.empty() || states == 0) return;
  if (!spillOpen(chain.spill) && !openSpill(chain.spill, chain.limits.spillDirectory)) return;
  if (!rewindSpill(chain.spill)) return;
  growSpillBlock(chain, std::min(states, blockStates) * width);
  WorkerPool* copiers = states < fewArrivals ? nullptr : chain.pool;
  std::uint32_t consumed[chainPartitions] = {};
  for (std::size_t first = 0; first < states; first += blockStates) {
    const std::size_t last = std::min(states, first + blockStates);
    findChunkStarts(chain, level, first, last, consumed);
    parallelFor(copiers, static_cast<long long>((last - first + chunkStates - 1) / chunkStates),
                [&](long long c, int) {
                  const std::size_t from = first + static_cast<std::size_t>(c) * chunkStates;
                  const std::size_t to = std::min(last, from + chunkStates);
                  const BitWord* source[chunkStates];
                  chunkSources(chain, level, nullptr, first, static_cast<int>(c), from, to, source);
                  for (std::size_t at = from; at < to; ++at)
                    std::memcpy(&chain.spillBlock[(at - first) * width], source[at - from],
                                width * sizeof(BitWord));
                });
    if (!appendRecords(chain.spill, chain.spillBlock.data(), (last - first) * width)) return;
  }
  if (!rewindSpill(chain.spill)) return;
  double first[3];
  std::memcpy(first, valuesOf(chain.t, firstRecord(chain, level)), sizeof first);
  resetChainLevel(chain, level);
  // The reset makes each partition an index for its next filling; the
  // spilled level has no use for it until then.
  closeLookups(chain, level);
  level.spilled = states;
  std::copy(first, first + 3, level.spilledFirst);
}

// The spilled level's block [first, last) read back, or nullptr: the level
// is in memory, or the read failed.
const BitWord* spilledBlock(Chain& chain, const ChainLevel& level, std::size_t first,
                            std::size_t last) {
  if (!level.spilled) return nullptr;
  BitWord* records = chain.spillBlock.data();
  return readRecords(chain.spill, records, (last - first) * stateWords(chain.pages)) ? records
                                                                                     : nullptr;
}

// Whether the level holds more states than it may: the exact chain's may
// hold maxStates, the merged chain's one fewer, as the dialogue's store.
bool tooManyStates(const Chain& chain, const ChainLevel& level) {
  for (const ChainPartition& part : level.part)
    if (part.count >= (1u << stateBits)) return true;
  const long long states = countStates(level);
  return chain.t.mode == ChainMode::exact ? states > chain.limits.maxStates
                                          : states >= chain.limits.maxStates;
}

}  // namespace

void releaseExpanded(Chain& chain, ChainLevel& level, std::size_t last,
                     const std::uint32_t* consumed) {
  for (int q = 0; q < chainPartitions; ++q)
    releaseConsumedPages(chain.pages, level.part[q], consumed[q]);
  releaseOrder(chain.meter, level.order, last);
}

namespace {

// Expands the current level into the next; false when the next level
// exceeds the states or the memory allowed.
bool expandLevel(Chain& chain, ChainLevel& current, ChainLevel& next) {
  resetChainLevel(chain, next);
  const std::size_t states = levelStates(current);
  std::uint64_t charged = chunkBytes(chain);
  std::uint32_t consumed[chainPartitions] = {};
  for (std::size_t first = 0; first < states; first += blockStates) {
    const std::size_t last = std::min(states, first + blockStates);
    const BitWord* records = spilledBlock(chain, current, first, last);
    if (current.spilled && !records) return false;
    if (!records) findChunkStarts(chain, current, first, last, consumed);
    runBlock(chain, current, next, first, last, records);
    if (!records) releaseExpanded(chain, current, last, consumed);
    const std::uint64_t bytes = chunkBytes(chain);
    charge(chain.meter, bytes - std::min(bytes, charged));
    charged = std::max(bytes, charged);
    if (chain.outOfMemory || !withinBudget(chain.meter)) return chain.outOfMemory = true, false;
    if (chain.unordered || tooManyStates(chain, next) || halted(chain)) return false;
  }
  return true;
}

}  // namespace

void writeInitialState(Chain& chain, ChainLevel& level) {
  const ChainTables& t = chain.t;
  ChainScratch& s = chain.scratch[0];
  StartContext c = intoContext(s);
  double rate = 0.0;
  initialDecision(*t.rule, c, [&](int a) { rate = t.rule->rate[a] + rate; });
  if (t.hasInstant && t.mode == ChainMode::exact) completeInstantActivities(t, s, c);
  resetChainLevel(chain, level);
  const double values[3] = {1.0, 0.0, 0.0};
  if (t.mode == ChainMode::exact && endStarted(t, c)) {
    for (int v = 0; v < 3; ++v) chain.end[v] += values[v];
    return;
  }
  chain.unordered = !writeRecord(t, c, rate, s.record.data());
  const std::uint64_t hash = hashKey(s.record.data(), t.keyWords);
  const std::uint8_t q = static_cast<std::uint8_t>(partitionOf(hash));
  bool added = false;
  BitWord* record = findOrAdd(chain.pages, level.part[q], s.record.data(), hash, added);
  chain.outOfMemory = record == nullptr || !appendOrder(chain.meter, level.order, &q, 1);
  if (!record) return;
  copyWords(record + t.keyWords, s.record.data() + t.keyWords, t.payloadWords);
  std::memcpy(record + t.keyWords + t.payloadWords, values, sizeof values);
}

namespace {

// The fixed part of a chain: an index for every partition of both levels.
std::uint64_t fixedBytes() { return 2ull * chainPartitions * 64 * sizeof(std::uint32_t); }

}  // namespace

void closeLevel(const double* firstValues, LevelRun& run) {
  std::copy(run.lastClosed, run.lastClosed + 2, run.reported);
  std::copy(firstValues, firstValues + 2, run.lastClosed);
}

namespace {

void firstValues(const Chain& chain, const ChainLevel& level, double out[3]) {
  const double* values =
      level.spilled ? level.spilledFirst : valuesOf(chain.t, firstRecord(chain, level));
  std::copy(values, values + 3, out);
}

void endRun(Chain& chain, LevelRun& run) {
  run.fits = run.fits && !chain.outOfMemory && !chain.unordered && !halted(chain);
  if (!chain.spill.error.empty())
    run.halted = ChainStatus::spillFailed, run.message = chain.spill.error;
  else if (chain.stopped)
    run.halted = ChainStatus::stopped;
  withinBudget(chain.meter);
}

}  // namespace

LevelRun runLevels(Chain& chain) {
  LevelRun run;
  int current = 0;
  writeInitialState(chain, chain.levels[current]);
  closeLookups(chain, chain.levels[current]);
  run.totalStates = run.largestLevel = countStates(chain.levels[current]);
  spillLevel(chain, chain.levels[current]);
  while (levelStates(chain.levels[current]) > 0 && !chain.outOfMemory && !chain.unordered &&
         !halted(chain)) {
    ChainLevel& next = chain.levels[1 - current];
    double first[3];
    firstValues(chain, chain.levels[current], first);
    run.fits = expandLevel(chain, chain.levels[current], next);
    ++run.levels;
    if (!run.fits) break;
    closeLookups(chain, next);
    const long long states = countStates(next);
    run.largestLevel = std::max(run.largestLevel, states);
    run.totalStates += states;
    closeLevel(first, run);
    resetChainLevel(chain, chain.levels[current]);
    spillLevel(chain, next);
    current = 1 - current;
  }
  endRun(chain, run);
  return run;
}

bool prepareChain(Chain& chain) {
  if (chain.limits.memoryBudget < fixedBytes()) return false;
  chain.meter.budget = chain.limits.memoryBudget;
  createChainPages(chain.pages, chain.t.keyWords, chain.t.payloadWords, chain.meter);
  // A loop's caller takes indices under its own worker number, which may
  // come from another pool (or from one, where this chain has none).
  const int workers = std::max(workerCount(chain.pool), currentWorker() + 1);
  chain.scratch.reserve(workers);
  for (int w = 0; w < workers; ++w) chain.scratch.push_back(createChainScratch(chain.t));
  chain.work.resize(workers);
  chain.chunks.resize(blockChunks);
  chain.marks.resize(chainPartitions);
  chain.chunkStarts.resize(static_cast<std::size_t>(blockChunks) * chainPartitions);
  return true;
}

}  // namespace srcpsp
