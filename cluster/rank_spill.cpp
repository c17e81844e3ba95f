// A rank's share of a level on disk (--spill): the records of its own
// partitions, in the level's order, written to the rank's own spill file
// (level_spill.h) once the level is complete, and read back a block at a
// time as the level is expanded. Every rank keeps the whole level's order
// (a byte a state), which tells it which of a block's states are its own.
#include <algorithm>
#include <cstring>

#include "cluster/rank_level.h"

namespace srcpsp {
namespace {

// The buffer of one block's own records, as large as the largest block.
void growSpillBlock(Chain& chain, std::size_t words) {
  if (words <= chain.spillBlock.size()) return;
  charge(chain.meter, (words - chain.spillBlock.size()) * sizeof(BitWord));
  chain.spillBlock.resize(words);
}

std::size_t ownStates(const RankWork& x, const ChainLevel& level, std::size_t first,
                      std::size_t last) {
  std::size_t own = 0;
  for (std::size_t at = first; at < last; ++at)
    own += ownerOf(orderAt(level.order, at), x.ranks) == x.rank;
  return own;
}

// The own records of the level's block [first, last) into the spill
// buffer (grown to a block's own share, not a whole block), in order;
// consumed (per partition, the states read so far) advances past the
// block. Returns the records copied.
std::size_t copyOwnRecords(Chain& chain, const RankWork& x, const ChainLevel& level,
                           std::size_t first, std::size_t last, std::uint32_t* consumed) {
  const std::size_t width = stateWords(chain.pages);
  growSpillBlock(chain, ownStates(x, level, first, last) * width);
  std::size_t own = 0;
  for (std::size_t at = first; at < last; ++at) {
    const int q = orderAt(level.order, at);
    const std::uint32_t state = consumed[q]++;
    if (ownerOf(q, x.ranks) != x.rank) continue;
    std::memcpy(&chain.spillBlock[own++ * width], stateRecord(chain.pages, level.part[q], state),
                width * sizeof(BitWord));
  }
  return own;
}

bool writeOwnRecords(Chain& chain, const RankWork& x, const ChainLevel& level) {
  if (!spillOpen(chain.spill) && !openSpill(chain.spill, chain.limits.spillDirectory)) return false;
  if (!rewindSpill(chain.spill)) return false;
  const std::size_t states = level.order.size;
  std::uint32_t consumed[chainPartitions] = {};
  for (std::size_t first = 0; first < states; first += blockStates) {
    const std::size_t last = std::min(states, first + blockStates);
    const std::size_t own = copyOwnRecords(chain, x, level, first, last, consumed);
    if (!appendRecords(chain.spill, chain.spillBlock.data(), own * stateWords(chain.pages)))
      return false;
  }
  return rewindSpill(chain.spill);
}

}  // namespace

bool spillOwnLevel(Chain& chain, RankWork& x, ChainLevel& level) {
  if (chain.limits.spillDirectory.empty() || level.order.size == 0) return true;
  const bool written = writeOwnRecords(chain, x, level);
  if (anyRankFailed(x, !written)) return false;
  if (ownerOf(orderAt(level.order, 0), x.ranks) == x.rank)
    std::memcpy(level.spilledFirst, valuesOf(chain.t, firstRecord(chain, level)),
                sizeof level.spilledFirst);
  // The pages go back; the index a reset makes for the next filling goes
  // too, until the level is reset to be filled again.
  for (ChainPartition& part : level.part) {
    resetPartition(chain.pages, part);
    releaseLookups(chain.pages, part);
  }
  level.spilled = level.order.size;
  return true;
}

bool readOwnSources(Chain& chain, RankWork& x, const ChainLevel& level, std::size_t first,
                    std::size_t last) {
  x.sources.clear();
  for (std::size_t at = first; at < last; ++at)
    if (ownerOf(orderAt(level.order, at), x.ranks) == x.rank) x.sources.push_back({at, nullptr});
  const std::size_t width = stateWords(chain.pages);
  if (!readRecords(chain.spill, chain.spillBlock.data(), x.sources.size() * width))
    return x.sources.clear(), false;
  for (std::size_t i = 0; i < x.sources.size(); ++i)
    x.sources[i].record = &chain.spillBlock[i * width];
  return true;
}

bool anyRankFailed(const RankWork& x, bool failed) {
  int mine = failed ? 1 : 0, any = 0;
  MPI_Allreduce(&mine, &any, 1, MPI_INT, MPI_MAX, x.comm);
  return any != 0;
}

std::string firstSpillError(const RankWork& x, const LevelSpill& spill) {
  const int mine = spill.error.empty() ? x.ranks : x.rank;
  int first = x.ranks;
  MPI_Allreduce(&mine, &first, 1, MPI_INT, MPI_MIN, x.comm);
  if (first == x.ranks) return {};
  std::string message = first == x.rank ? spill.error : std::string();
  int length = static_cast<int>(message.size());
  MPI_Bcast(&length, 1, MPI_INT, first, x.comm);
  message.resize(static_cast<std::size_t>(length));
  MPI_Bcast(message.data(), length, MPI_CHAR, first, x.comm);
  return "Rank " + std::to_string(first) + ": " + message;
}

}  // namespace srcpsp
