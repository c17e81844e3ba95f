#include "evaluation/exact_chain.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>
#include <queue>
#include <vector>

#include "evaluation/chain_store.h"
#include "evaluation/chain_tables.h"
#include "evaluation/state_decision.h"
#include "policy/start_rule.h"

namespace srcpsp {
namespace {

// Sources per chunk and chunks per block: fixed, so that every sum taken
// per chunk or per block is the same whatever the threads.
constexpr int chunkStates = 256;
constexpr int blockChunks = 128;
constexpr int endPartition = chainPartitions;  // arrivals where the end activity starts

// The rule's sets hold 16 activities a word, the chain's 64.
void toRuleSet(const ChainWord* set, int blockCount, SetWord* ruleSet) {
  for (int b = 0; b < blockCount; ++b)
    ruleSet[b] = static_cast<SetWord>((set[b / 4] >> (16 * (b % 4))) & 0xFFFF);
}

void fromRuleSet(const SetWord* ruleSet, int blockCount, int words, ChainWord* set) {
  std::fill(set, set + words, ChainWord{0});
  for (int b = 0; b < blockCount; ++b) set[b / 4] |= ChainWord{ruleSet[b]} << (16 * (b % 4));
}

// A worker's room for one source state and one decided state.
struct ChainScratch {
  std::vector<int> eligible, active, newly, intoEligible, intoActive;  // [0, n)
  std::vector<std::uint8_t> flags, intoFlags;                          // [0, n)
  std::vector<SetWord> finished, notStarted, finishedAfter, intoFinished, intoNotStarted;
  std::vector<double> remaining, intoRemaining;  // [0, K)
  std::vector<ChainWord> key;                    // [0, keyWords)
};

ChainScratch createChainScratch(const ChainTables& t) {
  const StartRuleTables& r = *t.rule;
  const std::size_t n = r.activityCount, blocks = r.blockCount, K = r.resourceCount;
  ChainScratch s;
  for (auto* list : {&s.eligible, &s.active, &s.newly, &s.intoEligible, &s.intoActive})
    list->assign(n, 0);
  s.flags.assign(n, 0);
  s.intoFlags.assign(n, 0);
  for (auto* set :
       {&s.finished, &s.notStarted, &s.finishedAfter, &s.intoFinished, &s.intoNotStarted})
    set->assign(blocks, 0);
  s.remaining.assign(K, 0.0);
  s.intoRemaining.assign(K, 0.0);
  s.key.assign(t.keyWords, 0);
  return s;
}

StartContext sourceContext(ChainScratch& s) {
  return StartContext{s.eligible.data(), 0,
                      s.flags.data(),    s.notStarted.data(),
                      s.finished.data(), s.remaining.data(),
                      s.active.data(),   0};
}

StartContext intoContext(ChainScratch& s) {
  return StartContext{s.intoEligible.data(), 0,
                      s.intoFlags.data(),    s.intoNotStarted.data(),
                      s.intoFinished.data(), s.intoRemaining.data(),
                      s.intoActive.data(),   0};
}

// The arrivals of one chunk of sources, in source order, then sorted by
// partition (stably) for the commit.
struct ChunkWork {
  std::vector<ChainWord> arrivals;         // records of arrivalWords(keyWords) words
  std::vector<std::uint8_t> partition;     // per arrival
  std::vector<ChainWord> sorted;           // the same, by partition
  std::uint32_t offset[endPartition + 2];  // partition q: records [offset[q], offset[q + 1])
  double stall = 0.0;                      // probability of its sources that stall
};

struct ChainLevel {
  ChainPartition part[chainPartitions];
  // The count of every partition after each block of arrivals: a block's
  // first arrivals all come after the block before.
  std::vector<std::uint32_t> blockEnds;  // [0, blocks * chainPartitions)
  std::vector<std::uint32_t> order;      // partition << 26 | state, by first arrival
};

void endBlock(ChainLevel& level) {
  for (const ChainPartition& part : level.part) level.blockEnds.push_back(part.count);
}

constexpr int stateBits = 26;

// Calls visit(i) for every member of the set, in increasing order.
template <class Visit>
void forEachMember(const ChainWord* set, int words, Visit&& visit) {
  for (int w = 0; w < words; ++w)
    for (ChainWord bits = set[w]; bits != 0; bits &= bits - 1)
      visit(64 * w + std::countr_zero(bits));
}

// Whether every transitive predecessor of x has finished.
bool predecessorsFinished(const ChainTables& t, const ChainWord* finished, int x) {
  const ChainWord* mask = &t.predecessorMask[static_cast<std::size_t>(x) * t.words];
  for (int w = 0; w < t.words; ++w)
    if ((finished[w] & mask[w]) != mask[w]) return false;
  return true;
}

// The eligible activities of the state of this key, by decreasing rank:
// those kept in the key, or else those not started that a completion makes
// eligible at all and whose every transitive predecessor has finished.
void deriveEligible(const ChainTables& t, const ChainWord* key, StartContext& c) {
  const StartRuleTables& r = *t.rule;
  const ChainWord* notStarted = notStartedPart(t, key);
  ChainWord candidates[8];
  ChainWord* candidate = t.words <= 8 ? candidates : nullptr;
  std::vector<ChainWord> wide;
  if (!candidate) wide.resize(t.words), candidate = wide.data();
  const ChainWord* among = t.keepsEligibleSet ? eligiblePart(t, key) : t.eligibleAtAll.data();
  for (int w = 0; w < t.words; ++w) candidate[w] = notStarted[w] & among[w];
  c.eligibleCount = 0;
  forEachMember(candidate, t.words, [&](int x) {
    if (!t.keepsEligibleSet && !predecessorsFinished(t, finishedPart(t, key), x)) return;
    int at = c.eligibleCount++;
    for (; at > 0 && r.priorityRank[c.eligibleList[at - 1]] < r.priorityRank[x]; --at)
      c.eligibleList[at] = c.eligibleList[at - 1];
    c.eligibleList[at] = x;
    c.eligibleFlags[x] = 1;
  });
}

// The start rule's view of a stored state: its sets, its activities in
// progress in index order with their amounts and rates, and its eligible
// activities in priority order. Returns the total rate. The flags of the
// context must be clear; clearFlags clears them again.
double deriveContext(const ChainTables& t, const ChainWord* key, StartContext& c) {
  const StartRuleTables& r = *t.rule;
  const int K = r.resourceCount;
  toRuleSet(finishedPart(t, key), r.blockCount, c.finishedSet);
  toRuleSet(notStartedPart(t, key), r.blockCount, c.notStartedSet);
  for (int k = 0; k < K; ++k) c.remaining[k] = r.availability[k];
  ChainWord active[8];
  std::vector<ChainWord> wide;
  ChainWord* inProgress = t.words <= 8 ? active : (wide.resize(t.words), wide.data());
  for (int w = 0; w < t.words; ++w)
    inProgress[w] = ~(finishedPart(t, key)[w] | notStartedPart(t, key)[w]) & t.validBits[w];
  double rate = 0.0;
  c.activeCount = 0;
  forEachMember(inProgress, t.words, [&](int i) {
    c.activeList[c.activeCount++] = i;
    rate += r.rate[i];
    const double* need = r.requirement + static_cast<std::size_t>(i) * K;
    for (int k = 0; k < K; ++k) c.remaining[k] -= need[k];
  });
  deriveEligible(t, key, c);
  return rate;
}

void clearFlags(StartContext& c) {
  for (int p = 0; p < c.eligibleCount; ++p) c.eligibleFlags[c.eligibleList[p]] = 0;
}

// The key of a decided state.
void keyOf(const ChainTables& t, const StartContext& c, ChainWord* key) {
  const StartRuleTables& r = *t.rule;
  fromRuleSet(c.finishedSet, r.blockCount, t.words, key);
  fromRuleSet(c.notStartedSet, r.blockCount, t.words, key + t.words);
  if (!t.keepsEligibleSet) return;
  ChainWord* eligible = key + 2 * t.words;
  std::fill(eligible, eligible + t.words, ChainWord{0});
  for (int p = 0; p < c.eligibleCount; ++p) setBit(eligible, c.eligibleList[p]);
}

bool endStarted(const ChainTables& t, const StartContext& c) {
  const int end = t.activityCount - 1;
  const StartRuleTables& r = *t.rule;
  return !(c.notStartedSet[r.blockOf[end]] & r.bitOf[end]);
}

// An arrival's record: the key, the three values, the first arrival's
// order and the key's hash.
inline int arrivalWords(int keyWords) { return keyWords + 5; }

void addArrival(ChunkWork& out, const ChainTables& t, const ChainWord* key, std::uint64_t hash,
                int partition, const double values[3], std::uint64_t birth) {
  const std::size_t at = out.arrivals.size();
  out.arrivals.resize(at + arrivalWords(t.keyWords));
  ChainWord* record = &out.arrivals[at];
  std::memcpy(record, key, sizeof(ChainWord) * t.keyWords);
  std::memcpy(record + t.keyWords, values, 3 * sizeof(double));
  record[t.keyWords + 3] = birth;
  record[t.keyWords + 4] = hash;
  out.partition.push_back(static_cast<std::uint8_t>(partition));
}

// Every transition of a stored state with values (P, P E[T], P E[T^2]):
// the holding time is exponential with the total rate h^-1 and independent
// of which activity completes, so an arrival by a completion of probability
// q adds q P, q (S1 + h P) and q (S2 + 2 h S1 + 2 h^2 P).
void expandState(const ChainTables& t, const ChainWord* key, const double values[3],
                 std::uint64_t position, ChainScratch& s, ChunkWork& out) {
  const StartRuleTables& r = *t.rule;
  StartContext source = sourceContext(s);
  const double lambda = deriveContext(t, key, source);
  if (!(lambda > 0.0)) {
    out.stall += values[0];
    return clearFlags(source);
  }
  const double h = 1.0 / lambda;
  for (int j = 0; j < source.activeCount; ++j) {
    const int f = source.activeList[j];
    if (!(r.rate[f] > 0.0)) continue;
    copyFrom(s.finishedAfter.data(), source.finishedSet, r.blockCount);
    s.finishedAfter[r.blockOf[f]] |= r.bitOf[f];
    StartContext into = intoContext(s);
    decideArrival(r, source, lambda, j, s.finishedAfter.data(), into, s.newly.data());
    const double q = r.rate[f] / lambda;
    const double arrival[3] = {q * values[0], q * (values[1] + h * values[0]),
                               q * (values[2] + 2.0 * h * values[1] + 2.0 * h * h * values[0])};
    keyOf(t, into, s.key.data());
    const std::uint64_t hash = hashKey(s.key.data(), t.keyWords);
    const int partition = endStarted(t, into) ? endPartition : partitionOf(hash);
    addArrival(out, t, s.key.data(), hash, partition, arrival, position * r.activityCount + f);
  }
  clearFlags(source);
}

// Stable counting sort of a chunk's arrivals by partition.
void sortByPartition(ChunkWork& w, int recordWords) {
  std::uint32_t count[endPartition + 1] = {};
  for (const std::uint8_t p : w.partition) ++count[p];
  w.offset[0] = 0;
  for (int q = 0; q <= endPartition; ++q) w.offset[q + 1] = w.offset[q] + count[q];
  std::uint32_t next[endPartition + 1];
  std::copy(w.offset, w.offset + endPartition + 1, next);
  w.sorted.resize(w.arrivals.size());
  for (std::size_t a = 0; a < w.partition.size(); ++a)
    std::memcpy(&w.sorted[static_cast<std::size_t>(next[w.partition[a]]++) * recordWords],
                &w.arrivals[a * recordWords], sizeof(ChainWord) * recordWords);
}

struct Chain {
  Chain(const ChainTables& tables, const ExactChainLimits& l, WorkerPool* p)
      : t(tables), limits(l), pool(p) {}
  const ChainTables& t;
  ExactChainLimits limits;
  WorkerPool* pool;
  MemoryMeter meter;
  ChainPages pages;
  ChainLevel levels[2];
  std::vector<ChainScratch> scratch;  // per worker
  std::vector<ChunkWork> chunks;      // [0, blockChunks)
  double end[3] = {0.0, 0.0, 0.0};    // arrivals where the end activity starts
  double stall = 0.0;
  bool outOfMemory = false;
};

const double* recordValues(const ChainWord* record, int keyWords) {
  return reinterpret_cast<const double*>(record + keyWords);
}

void addValues(double* into, const double* from) {
  for (int v = 0; v < 3; ++v) into[v] += from[v];
}

// The arrivals of the block's chunks in partition q, in chunk order; the
// index entry of an arrival a few ahead is asked for from the memory.
void commitPartition(Chain& chain, ChainLevel& next, int q, int usedChunks) {
  constexpr std::uint32_t ahead = 6;
  const int keyWords = chain.t.keyWords, recordWords = arrivalWords(keyWords);
  for (int c = 0; c < usedChunks; ++c) {
    const ChunkWork& w = chain.chunks[c];
    for (std::uint32_t a = w.offset[q]; a < w.offset[q + 1]; ++a) {
      const ChainWord* arrival = &w.sorted[static_cast<std::size_t>(a) * recordWords];
      if (q == endPartition) {
        addValues(chain.end, recordValues(arrival, keyWords));
        continue;
      }
      if (a + ahead < w.offset[q + 1])
        prefetchEntry(next.part[q],
                      arrival[static_cast<std::size_t>(ahead) * recordWords + keyWords + 4]);
      bool added = false;
      ChainWord* record = findOrAdd(chain.pages, next.part[q], arrival, arrival[keyWords + 4],
                                    arrival[keyWords + 3], added);
      if (!record) {
        chain.outOfMemory = true;
        return;
      }
      addValues(stateValues(chain.pages, record), recordValues(arrival, keyWords));
    }
  }
}

long long countStates(const ChainLevel& level) {
  long long states = 0;
  for (const ChainPartition& part : level.part) states += part.count;
  return states;
}

std::uint64_t orderBytes(const ChainLevel& level) {
  return (level.order.capacity() + level.blockEnds.capacity()) * 4;
}

// The states partition q created in block b.
std::pair<std::uint32_t, std::uint32_t> blockRange(const ChainLevel& level, std::size_t b, int q) {
  const std::uint32_t last = level.blockEnds[b * chainPartitions + q];
  return {b == 0 ? 0 : level.blockEnds[(b - 1) * chainPartitions + q], last};
}

// Block b's states of all partitions by first arrival, into out.
void mergeBlock(const Chain& chain, const ChainLevel& level, std::size_t b, std::uint32_t* out) {
  using Head = std::pair<std::uint64_t, std::uint32_t>;  // birth, partition << 26 | state
  std::priority_queue<Head, std::vector<Head>, std::greater<Head>> heads;
  std::uint32_t last[chainPartitions];
  auto push = [&](int q, std::uint32_t state) {
    if (state >= last[q]) return;
    ChainWord* record = stateRecord(chain.pages, level.part[q], state);
    heads.push(
        {stateBirth(chain.pages, record), static_cast<std::uint32_t>(q) << stateBits | state});
  };
  for (int q = 0; q < chainPartitions; ++q) {
    const auto range = blockRange(level, b, q);
    last[q] = range.second;
    push(q, range.first);
  }
  while (!heads.empty()) {
    const std::uint32_t ref = heads.top().second;
    heads.pop();
    *out++ = ref;
    push(static_cast<int>(ref >> stateBits), (ref & ((1u << stateBits) - 1)) + 1);
  }
}

// The states of a finished level in the order of their first arrivals:
// each partition holds those of a block so already, so every block merges
// its partitions, all blocks at once.
void orderLevel(Chain& chain, ChainLevel& level) {
  release(chain.meter, orderBytes(level));
  level.order.assign(static_cast<std::size_t>(countStates(level)), 0);
  charge(chain.meter, orderBytes(level));
  const std::size_t blocks = level.blockEnds.size() / chainPartitions;
  std::vector<std::size_t> firstOfBlock(blocks + 1, 0);
  for (std::size_t b = 0; b < blocks; ++b) {
    std::size_t created = 0;
    for (int q = 0; q < chainPartitions; ++q)
      created += blockRange(level, b, q).second - blockRange(level, b, q).first;
    firstOfBlock[b + 1] = firstOfBlock[b] + created;
  }
  parallelFor(chain.pool, static_cast<long long>(blocks), [&](long long b, int) {
    mergeBlock(chain, level, static_cast<std::size_t>(b), &level.order[firstOfBlock[b]]);
  });
}

const ChainWord* orderedRecord(const Chain& chain, const ChainLevel& level, std::size_t at) {
  const std::uint32_t ref = level.order[at];
  return stateRecord(chain.pages, level.part[ref >> stateBits], ref & ((1u << stateBits) - 1));
}

// Expands the sources [first, last) of the current level into the chunks,
// then commits them partition by partition into the next level.
void runBlock(Chain& chain, const ChainLevel& current, ChainLevel& next, std::size_t first,
              std::size_t last) {
  const int keyWords = chain.t.keyWords;
  const int usedChunks = static_cast<int>((last - first + chunkStates - 1) / chunkStates);
  parallelFor(chain.pool, usedChunks, [&](long long c, int worker) {
    ChunkWork& w = chain.chunks[c];
    w.arrivals.clear();
    w.partition.clear();
    w.stall = 0.0;
    const std::size_t from = first + static_cast<std::size_t>(c) * chunkStates;
    const std::size_t to = std::min(last, from + chunkStates);
    for (std::size_t at = from; at < to; ++at) {
      const ChainWord* record = orderedRecord(chain, current, at);
      expandState(chain.t, record, recordValues(record, keyWords), at, chain.scratch[worker], w);
    }
    sortByPartition(w, arrivalWords(keyWords));
  });
  for (int c = 0; c < usedChunks; ++c) chain.stall += chain.chunks[c].stall;
  parallelFor(chain.pool, endPartition + 1, [&](long long q, int) {
    commitPartition(chain, next, static_cast<int>(q), usedChunks);
  });
}

std::uint64_t chunkBytes(const Chain& chain) {
  std::uint64_t bytes = 0;
  for (const ChunkWork& w : chain.chunks)
    bytes +=
        (w.arrivals.capacity() + w.sorted.capacity()) * sizeof(ChainWord) + w.partition.capacity();
  return bytes;
}

void resetLevel(Chain& chain, ChainLevel& level) {
  parallelFor(chain.pool, chainPartitions,
              [&](long long q, int) { resetPartition(chain.pages, level.part[q]); });
  level.blockEnds.clear();
}

// Expands the current level into the next; false when the next level
// exceeds the states or the memory allowed.
bool expandLevel(Chain& chain, ChainLevel& current, ChainLevel& next) {
  resetLevel(chain, next);
  const std::size_t states = current.order.size();
  const std::size_t block = static_cast<std::size_t>(chunkStates) * blockChunks;
  std::uint64_t charged = chunkBytes(chain);
  for (std::size_t first = 0; first < states; first += block) {
    runBlock(chain, current, next, first, std::min(states, first + block));
    endBlock(next);
    const std::uint64_t bytes = chunkBytes(chain);
    charge(chain.meter, bytes - std::min(bytes, charged));
    charged = std::max(bytes, charged);
    if (chain.outOfMemory || !withinBudget(chain.meter)) return chain.outOfMemory = true, false;
    if (countStates(next) > chain.limits.maxStates) return false;
  }
  return true;
}

void writeInitialState(Chain& chain, ChainLevel& level) {
  const ChainTables& t = chain.t;
  ChainScratch& s = chain.scratch[0];
  StartContext c = intoContext(s);
  initialDecision(*t.rule, c, [](int) {});
  resetLevel(chain, level);
  const double values[3] = {1.0, 0.0, 0.0};
  if (endStarted(t, c)) return addValues(chain.end, values), endBlock(level);
  keyOf(t, c, s.key.data());
  const std::uint64_t hash = hashKey(s.key.data(), t.keyWords);
  bool added = false;
  ChainWord* record =
      findOrAdd(chain.pages, level.part[partitionOf(hash)], s.key.data(), hash, 0, added);
  if (record) addValues(stateValues(chain.pages, record), values);
  chain.outOfMemory = record == nullptr;
  endBlock(level);
}

void finish(const Chain& chain, ExactChainResult& result) {
  result.finishProbability = chain.end[0];
  result.stallProbability = chain.stall;
  result.peakBytes = chain.meter.peak;
  if (!(chain.end[0] > 0.0)) return;
  result.meanMakespan = chain.end[1] / chain.end[0];
  const double variance = chain.end[2] / chain.end[0] - result.meanMakespan * result.meanMakespan;
  result.standardDeviation = std::sqrt(std::max(variance, 0.0));
}

// The fixed part of a chain: an index for every partition of both levels.
std::uint64_t fixedBytes() { return 2ull * chainPartitions * 64 * 8; }

}  // namespace

ExactChainResult evaluateExactChain(const StartRuleTables& rule, const ExactChainLimits& limits,
                                    WorkerPool* pool) {
  ExactChainResult result;
  if (limits.memoryBudget < fixedBytes()) {
    result.status = ExactStatus::tooLarge;
    return result;
  }
  const ChainTables tables = buildChainTables(rule);
  Chain chain{tables, limits, pool};
  chain.meter.budget = limits.memoryBudget;
  createChainPages(chain.pages, tables.keyWords, chain.meter);
  chain.scratch.reserve(workerCount(pool));
  for (int w = 0; w < workerCount(pool); ++w) chain.scratch.push_back(createChainScratch(tables));
  chain.chunks.resize(blockChunks);
  int current = 0;
  writeInitialState(chain, chain.levels[current]);
  orderLevel(chain, chain.levels[current]);
  result.totalStates = result.largestLevel = countStates(chain.levels[current]);
  while (!chain.levels[current].order.empty() && !chain.outOfMemory) {
    ChainLevel& next = chain.levels[1 - current];
    const bool fits = expandLevel(chain, chain.levels[current], next);
    ++result.levels;
    if (!fits) {
      result.status = ExactStatus::overflow;
      break;
    }
    orderLevel(chain, next);
    const long long states = countStates(next);
    result.largestLevel = std::max(result.largestLevel, states);
    result.totalStates += states;
    resetLevel(chain, chain.levels[current]);
    current = 1 - current;
  }
  if (chain.outOfMemory) result.status = ExactStatus::overflow;
  withinBudget(chain.meter);
  finish(chain, result);
  return result;
}

}  // namespace srcpsp
