#include "evaluation/exact_chain.h"

#include <algorithm>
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
  std::vector<std::uint8_t> flags, intoFlags;                         // [0, n)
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
  for (auto* set : {&s.finished, &s.notStarted, &s.finishedAfter, &s.intoFinished,
                    &s.intoNotStarted})
    set->assign(blocks, 0);
  s.remaining.assign(K, 0.0);
  s.intoRemaining.assign(K, 0.0);
  s.key.assign(t.keyWords, 0);
  return s;
}

StartContext sourceContext(ChainScratch& s) {
  return StartContext{s.eligible.data(), 0,          s.flags.data(),  s.notStarted.data(),
                      s.finished.data(), s.remaining.data(), s.active.data(), 0};
}

StartContext intoContext(ChainScratch& s) {
  return StartContext{s.intoEligible.data(),  0, s.intoFlags.data(), s.intoNotStarted.data(),
                      s.intoFinished.data(), s.intoRemaining.data(), s.intoActive.data(), 0};
}

// The arrivals of one chunk of sources, in source order, then sorted by
// partition (stably) for the commit.
struct ChunkWork {
  std::vector<ChainWord> arrivals;        // records of keyWords + 4 words
  std::vector<std::uint8_t> partition;    // per arrival
  std::vector<ChainWord> sorted;          // the same, by partition
  std::uint32_t offset[endPartition + 2]; // partition q: records [offset[q], offset[q + 1])
  double stall = 0.0;                     // probability of its sources that stall
};

struct ChainLevel {
  ChainPartition part[chainPartitions];
  std::vector<std::uint32_t> order;  // partition << 26 | state, by first arrival
};

constexpr int stateBits = 26;

bool activityActive(const ChainTables& t, const ChainWord* key, int i) {
  return !hasBit(finishedPart(t, key), i) && !hasBit(notStartedPart(t, key), i);
}

// Whether x, not started, is eligible in the state of this key: kept in the
// key, or else every transitive predecessor finished (and x one that a
// completion makes eligible at all).
bool isEligible(const ChainTables& t, const ChainWord* key, int x) {
  if (t.keepsEligibleSet) return hasBit(eligiblePart(t, key), x);
  if (!hasBit(t.eligibleAtAll.data(), x)) return false;
  const ChainWord* mask = &t.predecessorMask[static_cast<std::size_t>(x) * t.words];
  const ChainWord* finished = finishedPart(t, key);
  for (int w = 0; w < t.words; ++w)
    if ((finished[w] & mask[w]) != mask[w]) return false;
  return true;
}

// The start rule's view of a stored state: its sets, its activities in
// progress in index order with their amounts and rates, and its eligible
// activities in priority order. Returns the total rate.
double deriveContext(const ChainTables& t, const ChainWord* key, StartContext& c) {
  const StartRuleTables& r = *t.rule;
  const int n = r.activityCount, K = r.resourceCount;
  toRuleSet(finishedPart(t, key), r.blockCount, c.finishedSet);
  toRuleSet(notStartedPart(t, key), r.blockCount, c.notStartedSet);
  for (int k = 0; k < K; ++k) c.remaining[k] = r.availability[k];
  double rate = 0.0;
  c.activeCount = 0;
  for (int i = 0; i < n; ++i) {
    if (!activityActive(t, key, i)) continue;
    c.activeList[c.activeCount++] = i;
    rate += r.rate[i];
    const double* need = r.requirement + static_cast<std::size_t>(i) * K;
    for (int k = 0; k < K; ++k) c.remaining[k] -= need[k];
  }
  std::fill(c.eligibleFlags, c.eligibleFlags + n, std::uint8_t{0});
  c.eligibleCount = 0;
  for (const int x : t.activityAt) {
    if (!hasBit(notStartedPart(t, key), x) || !isEligible(t, key, x)) continue;
    c.eligibleList[c.eligibleCount++] = x;
    c.eligibleFlags[x] = 1;
  }
  return rate;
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

void addArrival(ChunkWork& out, const ChainTables& t, const ChainWord* key, int partition,
                const double values[3], std::uint64_t birth) {
  out.arrivals.insert(out.arrivals.end(), key, key + t.keyWords);
  for (int v = 0; v < 3; ++v) {
    ChainWord bits;
    std::memcpy(&bits, &values[v], sizeof bits);
    out.arrivals.push_back(bits);
  }
  out.arrivals.push_back(birth);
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
    return;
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
    const int partition =
        endStarted(t, into) ? endPartition : partitionOf(hashKey(s.key.data(), t.keyWords));
    addArrival(out, t, s.key.data(), partition, arrival, position * r.activityCount + f);
  }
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

// The arrivals of the block's chunks in partition q, in chunk order.
void commitPartition(Chain& chain, ChainLevel& next, int q, int usedChunks) {
  const int keyWords = chain.t.keyWords, recordWords = keyWords + 4;
  for (int c = 0; c < usedChunks; ++c) {
    const ChunkWork& w = chain.chunks[c];
    for (std::uint32_t a = w.offset[q]; a < w.offset[q + 1]; ++a) {
      const ChainWord* arrival = &w.sorted[static_cast<std::size_t>(a) * recordWords];
      if (q == endPartition) {
        addValues(chain.end, recordValues(arrival, keyWords));
        continue;
      }
      bool added = false;
      ChainWord* record = findOrAdd(chain.pages, next.part[q], arrival, hashKey(arrival, keyWords),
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

std::uint64_t orderBytes(const ChainLevel& level) { return level.order.capacity() * 4; }

// The states of a finished level in the order of their first arrivals: each
// partition holds them so already, and the partitions are merged.
void orderLevel(Chain& chain, ChainLevel& level) {
  release(chain.meter, orderBytes(level));
  level.order.clear();
  level.order.reserve(static_cast<std::size_t>(countStates(level)));
  charge(chain.meter, orderBytes(level));
  using Head = std::pair<std::uint64_t, std::uint32_t>;  // birth, partition << 26 | state
  std::priority_queue<Head, std::vector<Head>, std::greater<Head>> heads;
  auto push = [&](int q, std::uint32_t state) {
    if (state >= level.part[q].count) return;
    ChainWord* record = stateRecord(chain.pages, level.part[q], state);
    heads.push({stateBirth(chain.pages, record), static_cast<std::uint32_t>(q) << stateBits | state});
  };
  for (int q = 0; q < chainPartitions; ++q) push(q, 0);
  while (!heads.empty()) {
    const std::uint32_t ref = heads.top().second;
    heads.pop();
    level.order.push_back(ref);
    push(static_cast<int>(ref >> stateBits), (ref & ((1u << stateBits) - 1)) + 1);
  }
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
    sortByPartition(w, keyWords + 4);
  });
  for (int c = 0; c < usedChunks; ++c) chain.stall += chain.chunks[c].stall;
  parallelFor(chain.pool, endPartition + 1, [&](long long q, int) {
    commitPartition(chain, next, static_cast<int>(q), usedChunks);
  });
}

std::uint64_t chunkBytes(const Chain& chain) {
  std::uint64_t bytes = 0;
  for (const ChunkWork& w : chain.chunks)
    bytes += (w.arrivals.capacity() + w.sorted.capacity()) * sizeof(ChainWord) +
             w.partition.capacity();
  return bytes;
}

// Expands the current level into the next; false when the next level
// exceeds the states or the memory allowed.
bool expandLevel(Chain& chain, ChainLevel& current, ChainLevel& next) {
  for (ChainPartition& part : next.part) resetPartition(chain.pages, part);
  const std::size_t states = current.order.size();
  const std::size_t block = static_cast<std::size_t>(chunkStates) * blockChunks;
  std::uint64_t charged = chunkBytes(chain);
  for (std::size_t first = 0; first < states; first += block) {
    runBlock(chain, current, next, first, std::min(states, first + block));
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
  for (ChainPartition& part : level.part) resetPartition(chain.pages, part);
  const double values[3] = {1.0, 0.0, 0.0};
  if (endStarted(t, c)) return addValues(chain.end, values);
  keyOf(t, c, s.key.data());
  const std::uint64_t hash = hashKey(s.key.data(), t.keyWords);
  bool added = false;
  ChainWord* record =
      findOrAdd(chain.pages, level.part[partitionOf(hash)], s.key.data(), hash, 0, added);
  if (record) addValues(stateValues(chain.pages, record), values);
  chain.outOfMemory = record == nullptr;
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
    for (ChainPartition& part : chain.levels[current].part) resetPartition(chain.pages, part);
    current = 1 - current;
  }
  if (chain.outOfMemory) result.status = ExactStatus::overflow;
  withinBudget(chain.meter);
  finish(chain, result);
  return result;
}

}  // namespace srcpsp
