// The backward pass over the ranks. A rank's own groups of a level are taken
// in blocks of at most blockEdges completions: for each completion (state,
// local activity j, in the order of the states and of j) that does not
// start the end, a question (F + j, the set still in progress) to the owner
// of F + j's partition, which answers with that state's two moments (its
// empty-progress values where nothing is left in progress). The values are
// then those of one process, as each group's are computed from the same
// moments in the same order (backward_pass.h).
#include <algorithm>
#include <limits>

#include "cluster/rank_optimum.h"

namespace srcpsp {
namespace {

constexpr std::uint64_t blockEdges = std::uint64_t{1} << 18;
constexpr double never = std::numeric_limits<double>::infinity();

struct Question {
  ActivityWord finished = 0;
  ActivityWord progress = 0;
};

struct Moments {
  double mean = 0.0, square = 0.0;
};

// Where a completion's moments come from: an answer's place, or these.
constexpr std::uint64_t endsHere = ~std::uint64_t{0}, nowhere = endsHere - 1;

struct Block {
  std::uint64_t first = 0, last = 0;       // own groups [first, last)
  std::vector<std::uint64_t> edgeStart;    // [0, last - first]: per group
  std::vector<std::uint64_t> answerAt;     // per edge: (rank << 40 | place) or endsHere, nowhere
  std::vector<std::vector<Question>> ask;  // [0, ranks)
  std::vector<Moments> answers;            // in the ranks' order
};

std::uint64_t edgesOf(const StateLevel& level, std::uint64_t g) {
  std::uint64_t edges = 0;
  for (std::uint64_t s = level.groups[g].first; s < level.groups[g + 1].first; ++s)
    edges += static_cast<std::uint64_t>(std::popcount(level.masks[s]));
  return edges;
}

void askGroup(const OptimumModel& m, const StateLevel& level, std::uint64_t g, bool hasNext,
              const OptimumRanks& x, Block& b) {
  const StateGroup& group = level.groups[g];
  const OpenList list = listOpen(group.open);
  ActivityWord finished[mostOpenActivities];
  for (int j = 0; j < list.width; ++j) finished[j] = group.finished | bitOf(list.activity[j]);
  for (std::uint64_t s = group.first; s < level.groups[g + 1].first; ++s) {
    const ActivityWord progress = setOfLocal(level.masks[s], group.open);
    for (LocalMask rest = level.masks[s]; rest; rest &= rest - 1) {
      const int j = std::countr_zero(rest);
      if (endEligible(m, finished[j]) || !hasNext) {
        b.answerAt.push_back(endEligible(m, finished[j]) ? endsHere : nowhere);
        continue;
      }
      const int d = optimumOwner(partitionOfFinished(finished[j]), x);
      b.answerAt.push_back(static_cast<std::uint64_t>(d) << 40 | b.ask[d].size());
      b.ask[d].push_back(Question{finished[j], progress & ~bitOf(list.activity[j])});
    }
  }
}

// The own groups from first on with at most blockEdges completions (one
// group at least), their questions gathered.
void askBlock(const OptimumModel& m, const StateLevel& level, bool hasNext, const OptimumRanks& x,
              std::uint64_t first, Block& b) {
  b.first = b.last = first;
  b.edgeStart.assign(1, 0);
  b.answerAt.clear();
  for (auto& a : b.ask) a.clear();
  for (std::uint64_t edges = 0; b.last < groupCount(level); ++b.last) {
    const std::uint64_t more = edgesOf(level, b.last);
    if (b.last > first && edges + more > blockEdges) break;
    askGroup(m, level, b.last, hasNext, x, b);
    b.edgeStart.push_back(edges += more);
  }
}

Moments answer(const StateLevel& next, const LevelValues& values, const Question& q) {
  const long long g = findGroup(next, q.finished);
  if (g < 0) return {never, never};
  const LocalMask mask = localMaskOf(q.progress, next.groups[g].open);
  if (mask == 0) return {values.emptyMean[g], values.emptySquare[g]};
  const long long s = findState(next, g, mask, next.groups[g].first);
  if (s < 0) return {never, never};
  return {values.mean[s], values.square[s]};
}

// The questions to every rank and back their answers, in the same order.
void exchangeBlock(const StateLevel* next, const LevelValues* nextValues, WorkerPool* pool,
                   OptimumRanks& x, Block& b) {
  std::vector<Question> send, received;
  for (int d = 0; d < x.ranks; ++d) {
    x.sendCounts[d] = static_cast<int>(b.ask[d].size() * 2);
    send.insert(send.end(), b.ask[d].begin(), b.ask[d].end());
  }
  exchangeCounts(x);
  received.resize(static_cast<std::size_t>(x.receiveOffsets.back() + x.receiveCounts.back()) / 2);
  MPI_Alltoallv(send.data(), x.sendCounts.data(), x.sendOffsets.data(), MPI_UINT64_T,
                received.data(), x.receiveCounts.data(), x.receiveOffsets.data(), MPI_UINT64_T,
                x.comm);
  std::vector<Moments> replies(received.size());
  constexpr long long chunk = 4096;
  parallelFor(pool, (static_cast<long long>(received.size()) + chunk - 1) / chunk,
              [&](long long c, int) {
                const std::size_t end = std::min<std::size_t>(received.size(), (c + 1) * chunk);
                for (std::size_t i = c * chunk; i < end; ++i)
                  replies[i] = answer(*next, *nextValues, received[i]);
              });
  // The answers go back with the questions' counts, exchanged.
  b.answers.resize(send.size());
  MPI_Alltoallv(replies.data(), x.receiveCounts.data(), x.receiveOffsets.data(), MPI_DOUBLE,
                b.answers.data(), x.sendCounts.data(), x.sendOffsets.data(), MPI_DOUBLE, x.comm);
}

Moments momentsAt(const OptimumRanks& x, const Block& b, std::uint64_t at) {
  if (at == endsHere) return {0.0, 0.0};
  if (at == nowhere) return {never, never};
  const int d = static_cast<int>(at >> 40);
  return b.answers[x.sendOffsets[d] / 2 + (at & ((std::uint64_t{1} << 40) - 1))];
}

void computeBlock(const OptimumModel& m, const StateLevel& level, const OptimumRanks& x,
                  const Block& b, WorkerPool* pool, std::vector<ChoiceWork>& work,
                  LevelValues& values, LevelChoices* choices) {
  parallelFor(pool, static_cast<long long>(b.last - b.first), [&](long long i, int worker) {
    const std::uint64_t g = b.first + i;
    const OpenList list = listOpen(level.groups[g].open);
    std::uint64_t edge = b.edgeStart[i];
    double w[mostOpenActivities], w2[mostOpenActivities];
    for (std::uint64_t s = level.groups[g].first; s < level.groups[g + 1].first; ++s) {
      for (LocalMask rest = level.masks[s]; rest; rest &= rest - 1) {
        const Moments after = momentsAt(x, b, b.answerAt[edge++]);
        w[std::countr_zero(rest)] = after.mean, w2[std::countr_zero(rest)] = after.square;
      }
      holdValue(m, list, level.masks[s], w, w2, values.mean[s], values.square[s]);
    }
    chooseInGroup(m, level, g, work[worker], values, choices);
  });
}

void valuesOverRanks(const OptimumModel& model, const StateLevel& level, const StateLevel* next,
                     const LevelValues* nextValues, WorkerPool* pool, LevelValues& values,
                     LevelChoices* choices, void* context) {
  OptimumRanks& x = *static_cast<OptimumRanks*>(context);
  if (choices) {
    choices->state.assign(stateCount(level), keepChoice);
    choices->empty.assign(groupCount(level), keepChoice);
  }
  values.mean.assign(stateCount(level), 0.0);
  values.square.assign(stateCount(level), 0.0);
  values.emptyMean.assign(groupCount(level), never);
  values.emptySquare.assign(groupCount(level), never);
  std::vector<ChoiceWork> work(std::max(workerCount(pool), currentWorker() + 1));
  Block b;
  b.ask.resize(x.ranks);
  for (std::uint64_t first = 0;; first = b.last) {
    const bool more = first < groupCount(level);
    if (sumOverOptimumRanks(more, &x) == 0) break;
    askBlock(model, level, next != nullptr, x, first, b);
    exchangeBlock(next, nextValues, pool, x, b);
    computeBlock(model, level, x, b, pool, work, values, choices);
  }
}

// A level's own part as words: the partitions' first groups, then per
// group (and a closing one) F, its open activities and its first state.
std::vector<std::uint64_t> levelWords(const StateLevel& level) {
  std::vector<std::uint64_t> words(level.partitionStart,
                                   level.partitionStart + levelPartitions + 1);
  for (const StateGroup& g : level.groups) words.insert(words.end(), {g.finished, g.open, g.first});
  return words;
}

// The parts of rank r (words, masks) of partition p appended to whole.
void appendPartition(const std::uint64_t* words, const LocalMask* masks, int p, StateLevel& whole) {
  whole.partitionStart[p] = static_cast<std::uint32_t>(whole.groups.size());
  for (std::uint64_t g = words[p]; g < words[p + 1]; ++g) {
    const std::uint64_t* at = words + levelPartitions + 1 + 3 * g;
    whole.groups.push_back(StateGroup{at[0], at[1], whole.masks.size()});
    whole.masks.insert(whole.masks.end(), masks + at[2], masks + at[5]);
  }
}

template <typename T>
std::vector<T> gatherOn0(const OptimumRanks& x, const std::vector<T>& own, MPI_Datatype type,
                         std::vector<int>& offsets) {
  std::vector<int> counts(x.ranks);
  const int count = static_cast<int>(own.size());
  MPI_Gather(&count, 1, MPI_INT, counts.data(), 1, MPI_INT, 0, x.comm);
  offsets.assign(x.ranks + 1, 0);
  for (int r = 0; r < x.ranks; ++r) offsets[r + 1] = offsets[r] + counts[r];
  std::vector<T> all(x.rank == 0 ? offsets[x.ranks] : 0);
  MPI_Gatherv(own.data(), count, type, all.data(), counts.data(), offsets.data(), type, 0, x.comm);
  return all;
}

// Under phases: every level whole on rank 0, its partitions in order; the
// other ranks keep none.
bool gatherOnFirst(std::vector<StateLevel>& levels, void* context) {
  const OptimumRanks& x = *static_cast<const OptimumRanks*>(context);
  for (StateLevel& level : levels) {
    std::vector<int> wordAt, maskAt;
    const std::vector<std::uint64_t> words = gatherOn0(x, levelWords(level), MPI_UINT64_T, wordAt);
    const std::vector<LocalMask> masks = gatherOn0(x, level.masks, MPI_UINT32_T, maskAt);
    level = StateLevel{};
    if (x.rank != 0) continue;
    for (int p = 0; p < levelPartitions; ++p) {
      const int r = p % x.ranks;
      appendPartition(words.data() + wordAt[r], masks.data() + maskAt[r], p, level);
    }
    level.partitionStart[levelPartitions] = static_cast<std::uint32_t>(level.groups.size());
    level.groups.push_back(StateGroup{0, 0, level.masks.size()});
  }
  if (x.rank != 0) levels.clear();
  return x.rank == 0;
}

void shareFromHolder(bool holds, double values[2], void* context) {
  const OptimumRanks& x = *static_cast<const OptimumRanks*>(context);
  int holder = x.ranks;
  const int mine = holds ? x.rank : x.ranks;
  MPI_Allreduce(&mine, &holder, 1, MPI_INT, MPI_MIN, x.comm);
  MPI_Bcast(values, 2, MPI_DOUBLE, holder, x.comm);
}

// The walk's entries of the next level to the owners of their partitions.
void sendEntriesToOwners(std::vector<DecisionEntry>& entries, void* context) {
  OptimumRanks& x = *static_cast<OptimumRanks*>(context);
  std::vector<std::vector<DecisionEntry>> to(x.ranks);
  for (const DecisionEntry& e : entries)
    to[optimumOwner(partitionOfFinished(e.finished), x)].push_back(e);
  entries.clear();
  for (int d = 0; d < x.ranks; ++d) {
    x.sendCounts[d] = static_cast<int>(to[d].size() * 3);
    entries.insert(entries.end(), to[d].begin(), to[d].end());
  }
  exchangeCounts(x);
  std::vector<DecisionEntry> received(
      static_cast<std::size_t>(x.receiveOffsets.back() + x.receiveCounts.back()) / 3);
  MPI_Alltoallv(entries.data(), x.sendCounts.data(), x.sendOffsets.data(), MPI_UINT64_T,
                received.data(), x.receiveCounts.data(), x.receiveOffsets.data(), MPI_UINT64_T,
                x.comm);
  entries.swap(received);
}

// Every rank's entries on rank 0; the others keep none.
void gatherEntriesOnFirst(std::vector<DecisionEntry>& entries, void* context) {
  const OptimumRanks& x = *static_cast<const OptimumRanks*>(context);
  static_assert(sizeof(DecisionEntry) == 3 * sizeof(std::uint64_t));
  MPI_Datatype entry;
  MPI_Type_contiguous(3, MPI_UINT64_T, &entry);
  MPI_Type_commit(&entry);
  std::vector<int> offsets;
  entries = gatherOn0(x, entries, entry, offsets);
  MPI_Type_free(&entry);
}

}  // namespace

OptimumResult evaluateOptimumOverRanks(const Project& project, const DurationModel& durations,
                                       const OptimumLimits& limits, WorkerPool* pool, MPI_Comm comm,
                                       DecisionTable* table) {
  OptimumRanks x;
  x.comm = comm;
  MPI_Comm_rank(comm, &x.rank);
  MPI_Comm_size(comm, &x.ranks);
  for (std::vector<int>* v : {&x.sendCounts, &x.sendOffsets, &x.receiveCounts, &x.receiveOffsets})
    v->assign(x.ranks, 0);
  OptimumPasses passes;
  passes.forward.generate = generateOverRanks;
  passes.forward.sum = sumOverOptimumRanks;
  passes.forward.context = &x;
  passes.levelValues = valuesOverRanks;
  passes.gather = gatherOnFirst;
  passes.share = shareFromHolder;
  passes.sendEntries = sendEntriesToOwners;
  passes.gatherEntries = gatherEntriesOnFirst;
  passes.context = &x;
  return evaluateOptimumWith(project, durations, limits, pool, table, passes);
}

}  // namespace srcpsp
