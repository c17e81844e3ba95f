// The order of a level over the ranks. Each rank holds its states in the
// order of their first arrivals, block by block (orderByFirstArrival); a
// block's first arrivals on all ranks come after the block before, so a
// state's place in the whole level is the block's first place plus the
// number of states of the block, on any rank, born before it.
#include <algorithm>
#include <vector>

#include "cluster/rank_level.h"

namespace srcpsp {
namespace {

long long blockCount(const ChainLevel& level) {
  return static_cast<long long>(level.blockEnds.size() / chainPartitions);
}

// The states of each block that this rank holds.
std::vector<long long> ownPerBlock(const ChainLevel& level) {
  const long long blocks = blockCount(level);
  std::vector<long long> own(blocks, 0);
  for (long long b = 0; b < blocks; ++b)
    for (int q = 0; q < chainPartitions; ++q) {
      const std::uint32_t end = level.blockEnds[b * chainPartitions + q];
      own[b] += end - (b == 0 ? 0 : level.blockEnds[(b - 1) * chainPartitions + q]);
    }
  return own;
}

// The first arrivals' order of the ordered states [first, first + count).
void birthsOf(const ChainLevel& level, std::size_t first, long long count,
              std::vector<std::uint64_t>& births) {
  births.clear();
  for (std::size_t at = first; at < first + static_cast<std::size_t>(count); ++at) {
    const std::uint32_t ref = level.order[at];
    births.push_back(stateBirth(level.part[ref >> stateBits], ref & ((1u << stateBits) - 1)));
  }
}

// Places of the own births (ascending) among all ranks' (each ascending).
void placeBlock(const RankWork& x, const std::vector<std::uint64_t>& all,
                const std::vector<int>& counts, const std::vector<int>& offsets, std::uint64_t base,
                std::uint64_t* out) {
  std::vector<int> at(offsets.begin(), offsets.end());
  for (int own = 0; own < counts[x.rank]; ++own) {
    const std::uint64_t birth = all[offsets[x.rank] + own];
    std::uint64_t before = own;
    for (int r = 0; r < x.ranks; ++r) {
      if (r == x.rank) continue;
      const auto end = all.begin() + offsets[r] + counts[r];
      at[r] = static_cast<int>(std::lower_bound(all.begin() + at[r], end, birth) - all.begin());
      before += at[r] - offsets[r];
    }
    out[own] = base + before;
  }
}

}  // namespace

void placeLevel(Chain& chain, RankWork& x, ChainLevel& level,
                std::vector<std::uint64_t>& position) {
  orderByFirstArrival(chain, level);
  const std::vector<long long> own = ownPerBlock(level);
  const long long blocks = static_cast<long long>(own.size());
  std::vector<long long> every(static_cast<std::size_t>(blocks) * x.ranks);
  MPI_Allgather(own.data(), static_cast<int>(blocks), MPI_LONG_LONG, every.data(),
                static_cast<int>(blocks), MPI_LONG_LONG, x.comm);
  release(chain.meter, position.capacity() * sizeof(std::uint64_t));
  position.assign(level.order.size(), 0);
  charge(chain.meter, position.capacity() * sizeof(std::uint64_t));
  std::vector<std::uint64_t> births, all;
  std::vector<int> counts(x.ranks), offsets(x.ranks);
  std::uint64_t base = 0;
  std::size_t first = 0;
  for (long long b = 0; b < blocks; ++b) {
    int total = 0;
    for (int r = 0; r < x.ranks; ++r) {
      counts[r] = static_cast<int>(every[static_cast<std::size_t>(r) * blocks + b]);
      offsets[r] = total;
      total += counts[r];
    }
    if (total == 0) continue;
    birthsOf(level, first, own[b], births);
    all.resize(total);
    MPI_Allgatherv(births.data(), counts[x.rank], MPI_UINT64_T, all.data(), counts.data(),
                   offsets.data(), MPI_UINT64_T, x.comm);
    placeBlock(x, all, counts, offsets, base, position.data() + first);
    base += total;
    first += own[b];
  }
  for (ChainPartition& part : level.part) releaseLookups(chain.pages, part);
}

}  // namespace srcpsp
