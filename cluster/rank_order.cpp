// The order of a level over the ranks. Every rank holds the whole level's
// order, a partition byte a state, as one process does: the states a block
// creates on all ranks, taken by their first arrivals, follow those of the
// block before, so each block's are gathered and appended in that order.
// A rank's own states are those of its partitions in that order, each
// partition's numbered in it already.
#include <algorithm>
#include <vector>

#include "cluster/message_offsets.h"
#include "cluster/rank_level.h"

namespace srcpsp {

void findOwnSources(const Chain& chain, RankWork& x, const ChainLevel& level, std::size_t first,
                    std::size_t last, std::uint32_t* consumed) {
  x.sources.clear();
  for (std::size_t at = first; at < last; ++at) {
    const int q = orderAt(level.order, at);
    const std::uint32_t state = consumed[q]++;
    if (ownerOf(q, x.ranks) == x.rank)
      x.sources.push_back({at, stateRecord(chain.pages, level.part[q], state)});
  }
}

bool placeCreated(Chain& chain, RankWork& x, ChainLevel& next) {
  std::vector<CreatedState> own;
  for (const std::vector<CreatedState>& states : x.created)
    own.insert(own.end(), states.begin(), states.end());
  const int count = static_cast<int>(own.size());
  std::vector<int> counts(x.ranks), offsets(x.ranks);
  MPI_Allgather(&count, 1, MPI_INT, counts.data(), 1, MPI_INT, x.comm);
  offsetsOf(counts, offsets);
  x.allCreated.resize(static_cast<std::size_t>(offsets.back()) + counts.back());
  MPI_Allgatherv(own.data(), count, MPI_UINT64_T, x.allCreated.data(), counts.data(),
                 offsets.data(), MPI_UINT64_T, x.comm);
  std::sort(x.allCreated.begin(), x.allCreated.end());
  x.createdOrder.clear();
  for (const CreatedState& state : x.allCreated)
    x.createdOrder.push_back(partitionOfCreated(state));
  return appendOrder(chain.meter, next.order, x.createdOrder.data(), x.createdOrder.size());
}

}  // namespace srcpsp
