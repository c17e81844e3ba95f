// The forward pass over the ranks: a level is generated in rounds of
// partitions as in one process (level_generation.h), each round's bounds
// taken by all ranks together; a round's arrivals go to their partitions'
// owners by MPI_Alltoallv, which build the partitions.
#include <algorithm>
#include <climits>

#include "cluster/message_offsets.h"
#include "cluster/rank_optimum.h"

namespace srcpsp {
namespace {

bool anyRank(OptimumRanks& x, bool value) { return sumOverOptimumRanks(value, &x) > 0; }

// A round's arrivals in one message may hold up to this many.
constexpr std::uint64_t mostRoundArrivals = INT_MAX / 2;

// The partitions from first on whose arrivals fit room on this rank: those
// it sends and, of its own partitions, those it receives; the least over
// the ranks.
int roundEndOverRanks(OptimumRanks& x, const PartitionCounts& own, const PartitionCounts& all,
                      int first, std::uint64_t room) {
  std::uint64_t bytes = 0, sent = 0, received = 0;
  int last = first;
  for (; last < levelPartitions; ++last) {
    const std::uint64_t in = optimumOwner(last, x) == x.rank ? all[last] : 0;
    bytes += (own[last] + in) * sizeof(Arrival) * roundFactor;
    sent += own[last], received += in;
    if (bytes > room || sent > mostRoundArrivals || received > mostRoundArrivals) break;
  }
  int least = last;
  MPI_Allreduce(&last, &least, 1, MPI_INT, MPI_MIN, x.comm);
  return least;
}

// Each buffer's arrivals of partitions [first, last) to the partition's
// owner, and the arrivals received into the buffers of worker 0.
void exchangeRound(LevelGeneration& gen, OptimumRanks& x, int first, int last,
                   const PartitionCounts& all) {
  std::vector<Arrival> send, receive;
  for (int d = 0; d < x.ranks; ++d) {
    const std::size_t start = send.size();
    for (int p = first; p < last; ++p)
      for (int w = 0; w < gen.workers && optimumOwner(p, x) == d; ++w) {
        std::vector<Arrival>& b = gen.buffers[static_cast<std::size_t>(w) * levelPartitions + p];
        send.insert(send.end(), b.begin(), b.end());
        std::vector<Arrival>().swap(b);
      }
    x.sendCounts[d] = static_cast<int>((send.size() - start) * 2);
  }
  exchangeCounts(x);
  receive.resize(static_cast<std::size_t>(x.receiveOffsets.back() + x.receiveCounts.back()) / 2);
  MPI_Alltoallv(send.data(), x.sendCounts.data(), x.sendOffsets.data(), MPI_UINT64_T,
                receive.data(), x.receiveCounts.data(), x.receiveOffsets.data(), MPI_UINT64_T,
                x.comm);
  std::vector<Arrival>().swap(send);
  for (int p = first; p < last; ++p)
    if (optimumOwner(p, x) == x.rank) gen.buffers[p].reserve(all[p]);
  for (const Arrival& a : receive) gen.buffers[partitionOfFinished(a.finished)].push_back(a);
}

bool firstLevelOverRanks(LevelGeneration& gen, OptimumRanks& x, StateLevel& next) {
  if (optimumOwner(partitionOfFinished(bitOf(0)), x) == x.rank) firstArrival(gen);
  buildPartitions(gen, 0, levelPartitions);
  gen.tooManyOpen = anyRank(x, gen.tooManyOpen);
  if (!gen.tooManyOpen) assembleLevel(gen, next);
  return true;
}

}  // namespace

long long sumOverOptimumRanks(long long value, void* context) {
  const OptimumRanks& x = *static_cast<const OptimumRanks*>(context);
  long long total = 0;
  MPI_Allreduce(&value, &total, 1, MPI_LONG_LONG, MPI_SUM, x.comm);
  return total;
}

void exchangeCounts(OptimumRanks& x) {
  MPI_Alltoall(x.sendCounts.data(), 1, MPI_INT, x.receiveCounts.data(), 1, MPI_INT, x.comm);
  offsetsOf(x.sendCounts, x.sendOffsets);
  offsetsOf(x.receiveCounts, x.receiveOffsets);
}

// As generateLevel in one process, every decision taken by all ranks.
bool generateOverRanks(LevelGeneration& gen, const StateLevel* level, const ForwardLimits& limits,
                       const Held& held, std::uint64_t& need, StateLevel& next, void* context) {
  OptimumRanks& x = *static_cast<OptimumRanks*>(context);
  if (!level) return firstLevelOverRanks(gen, x, next);
  const PartitionCounts own = arrivalCounts(gen, *level);
  PartitionCounts all{};
  MPI_Allreduce(own.data(), all.data(), levelPartitions, MPI_UINT64_T, MPI_SUM, x.comm);
  for (int first = 0; first < levelPartitions;) {
    const std::uint64_t inUse = held.keys + partBytes(gen);
    const std::uint64_t room = limits.budget > inUse ? limits.budget - inUse : 0;
    const int last = roundEndOverRanks(x, own, all, first, room);
    if (last == first)
      return need = std::max(need, inUse + own[first] * sizeof(Arrival) * roundFactor), false;
    generateRound(gen, *level, first, last);
    need = std::max(need, inUse + 2 * bufferBytes(gen));
    exchangeRound(gen, x, first, last, all);
    buildPartitions(gen, first, last);
    gen.tooManyOpen = anyRank(x, gen.tooManyOpen);
    if (gen.tooManyOpen) return true;
    need = std::max(need, levelNeed(gen, limits, held));
    if (anyRank(x, need > limits.budget)) return false;
    first = last;
  }
  assembleLevel(gen, next);
  return true;
}

}  // namespace srcpsp
