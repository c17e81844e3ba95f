// A block of a level over the ranks: the own sources expanded, their
// arrivals sent to the partitions' owners (MPI_Alltoallw), and merged there
// in the order of their sources. A rank's message to another is a header of
// the arrivals' count per partition, then partition by partition the
// arrivals' records, then their births, each in the order of the sender's
// sources. The messages are sent from the block's chunks where they lie,
// and a rank sends itself nothing: it merges its own arrivals from the
// chunks, so that a block's arrivals are held once more only as they are
// received from the other ranks.
#include <algorithm>
#include <cstring>
#include <vector>

#include "cluster/message_offsets.h"
#include "cluster/rank_level.h"

namespace srcpsp {
namespace {

constexpr int headerWords = endPartition + 1;

// An arrival in a message: its record and its birth.
int messageWords(const ChainTables& t) { return recordWords(t) + 1; }

void addPiece(RankWork& x, const void* at, std::size_t bytes) {
  MPI_Aint address;
  MPI_Get_address(at, &address);
  x.pieces.push_back(address);
  x.pieceBytes.push_back(static_cast<int>(bytes));
}

// The message to rank d as a type over the chunks, whose pieces it sends
// from where they are (from MPI_BOTTOM): the header, then each of d's
// partitions' records chunk by chunk, then their births. Returns its
// length in words.
int describeMessage(const Chain& chain, RankWork& x, int usedChunks, int d, MPI_Datatype& type) {
  const int words = recordWords(chain.t);
  BitWord* header = &x.headers[static_cast<std::size_t>(d) * headerWords];
  x.pieces.clear(), x.pieceBytes.clear();
  addPiece(x, header, headerWords * sizeof(BitWord));
  std::size_t length = headerWords;
  for (int q = 0; q <= endPartition; ++q) {
    header[q] = 0;
    if (ownerOf(q, x.ranks) != d) continue;
    for (int c = 0; c < usedChunks; ++c) {
      const SortedChunk& w = chain.chunks[c];
      const std::uint32_t a = w.offset[q], n = w.offset[q + 1] - a;
      if (n > 0) addPiece(x, &w.sorted[std::size_t{a} * words], sizeof(BitWord) * n * words);
      header[q] += n;
    }
    for (int c = 0; c < usedChunks; ++c) {
      const SortedChunk& w = chain.chunks[c];
      const std::uint32_t a = w.offset[q], n = w.offset[q + 1] - a;
      if (n > 0) addPiece(x, &w.births[a], sizeof(std::uint64_t) * n);
    }
    length += header[q] * (words + 1);
  }
  MPI_Type_create_hindexed(static_cast<int>(x.pieces.size()), x.pieceBytes.data(), x.pieces.data(),
                           MPI_BYTE, &type);
  MPI_Type_commit(&type);
  return static_cast<int>(length);
}

// A sender's arrivals in one partition, consumed in order: from its
// message (a record and its birth word each), or this rank's own from the
// chunks, piece by piece (a chunk's records, its births apart).
struct Stream {
  const BitWord* record = nullptr;
  const std::uint64_t* birth = nullptr;
  std::size_t left = 0;  // arrivals left in the piece
  int recordStep = 0, birthStep = 0;
  int chunk = -1;  // own: the chunk of the piece; -1 for a message
};

// The own stream's next piece of partition q from chunk c on; false where
// no chunk has more.
bool ownPiece(const Chain& chain, Stream& s, int q, int c, int usedChunks, int words) {
  for (; c < usedChunks; ++c) {
    const SortedChunk& w = chain.chunks[c];
    const std::uint32_t a = w.offset[q], n = w.offset[q + 1] - a;
    if (n == 0) continue;
    s = {&w.sorted[std::size_t{a} * words], &w.births[a], n, words, 1, c};
    return true;
  }
  return false;
}

// The streams of partition q, one per sender with arrivals in it.
std::vector<Stream> streamsOf(const Chain& chain, const RankWork& x, int q, int usedChunks) {
  const int words = recordWords(chain.t), step = messageWords(chain.t);
  std::vector<Stream> streams;
  for (int s = 0; s < x.ranks; ++s) {
    Stream stream;
    if (s == x.rank) {
      if (ownPiece(chain, stream, q, 0, usedChunks, words)) streams.push_back(stream);
      continue;
    }
    const BitWord* message = x.receive.data() + x.receiveOffsets[s] / sizeof(BitWord);
    std::size_t skip = headerWords;
    for (int p = 0; p < q; ++p) skip += message[p] * step;
    if (message[q] == 0) continue;
    const BitWord* births = message + skip + message[q] * words;
    stream = {message + skip, births, message[q], words, 1, -1};
    streams.push_back(stream);
  }
  return streams;
}

// The arrival of the earliest source among the streams' next ones, its
// birth in birth.
const BitWord* takeEarliest(const Chain& chain, std::vector<Stream>& streams, int q, int usedChunks,
                            std::uint64_t& birth) {
  Stream* best = nullptr;
  for (Stream& s : streams)
    if (s.left > 0 && (!best || *s.birth < *best->birth)) best = &s;
  if (!best) return nullptr;
  const BitWord* arrival = best->record;
  birth = *best->birth;
  best->record += best->recordStep, best->birth += best->birthStep;
  if (--best->left == 0 && best->chunk >= 0)
    ownPiece(chain, *best, q, best->chunk + 1, usedChunks, best->recordStep);
  return arrival;
}

// An arrival that creates a state is kept in x.created[q], by birth.
void commitPartition(Chain& chain, RankWork& x, ChainLevel& next, int q, int usedChunks) {
  const ChainTables& t = chain.t;
  const int head = t.keyWords + t.payloadWords;
  std::vector<Stream> streams = streamsOf(chain, x, q, usedChunks);
  if (q < chainPartitions) x.created[q].clear();
  std::uint64_t birth = 0;
  while (const BitWord* arrival = takeEarliest(chain, streams, q, usedChunks, birth)) {
    if (q == endPartition) {
      const double* in = reinterpret_cast<const double*>(arrival + head);
      for (int v = 0; v < 3; ++v) chain.end[v] += in[v];
      continue;
    }
    bool added = false;
    const std::uint64_t hash = hashKey(arrival, t.keyWords);
    BitWord* record = findOrAdd(chain.pages, next.part[q], arrival, hash, added);
    if (!record) return void(chain.outOfMemory = true);
    mergeArrival(t, record, arrival, added);
    if (added) x.created[q].push_back(createdState(birth, q));
  }
}

}  // namespace

RankWork createRankWork(MPI_Comm comm) {
  RankWork x;
  x.comm = comm;
  MPI_Comm_rank(comm, &x.rank);
  MPI_Comm_size(comm, &x.ranks);
  x.stalls.resize(blockChunks);
  x.created.resize(chainPartitions);
  for (std::vector<int>* v : {&x.sendCounts, &x.sendOffsets, &x.receiveCounts, &x.receiveOffsets})
    v->assign(x.ranks, 0);
  x.sendTypes.assign(x.ranks, MPI_BYTE);
  x.receiveTypes.assign(x.ranks, MPI_UINT64_T);
  x.headers.assign(static_cast<std::size_t>(x.ranks) * headerWords, 0);
  return x;
}

int expandOwnSources(Chain& chain, RankWork& x) {
  const std::size_t sources = x.sources.size();
  const int usedChunks = static_cast<int>((sources + chunkStates - 1) / chunkStates);
  parallelFor(chain.pool, usedChunks, [&](long long c, int worker) {
    ChunkWork& w = chain.work[worker];
    clearChunkWork(w);
    x.stalls[c].clear();
    const std::size_t from = static_cast<std::size_t>(c) * chunkStates;
    const std::size_t to = std::min(sources, from + chunkStates);
    for (std::size_t at = from; at < to; ++at) {
      const OwnSource& source = x.sources[at];
      if (at + 4 < to) __builtin_prefetch(x.sources[at + 4].record);
      w.stall = 0.0;
      chain.expand(chain, source.record, source.position, chain.scratch[worker], w);
      if (w.stall != 0.0) x.stalls[c].push_back({source.position, w.stall});
    }
    w.stall = 0.0;
    sortByPartition(chain, w, chain.chunks[c]);
  });
  return usedChunks;
}

void exchangeArrivals(Chain& chain, RankWork& x, int usedChunks) {
  std::vector<int> lengths(x.ranks, 0);
  for (int d = 0; d < x.ranks; ++d) {
    x.sendCounts[d] = d == x.rank ? 0 : 1;
    x.sendTypes[d] = MPI_BYTE;
    if (d != x.rank) lengths[d] = describeMessage(chain, x, usedChunks, d, x.sendTypes[d]);
  }
  MPI_Alltoall(lengths.data(), 1, MPI_INT, x.receiveCounts.data(), 1, MPI_INT, x.comm);
  offsetsOf(x.receiveCounts, x.receiveOffsets);
  x.receive.resize(static_cast<std::size_t>(x.receiveOffsets.back()) + x.receiveCounts.back());
  for (int& offset : x.receiveOffsets) offset *= static_cast<int>(sizeof(BitWord));
  MPI_Alltoallw(MPI_BOTTOM, x.sendCounts.data(), x.sendOffsets.data(), x.sendTypes.data(),
                x.receive.data(), x.receiveCounts.data(), x.receiveOffsets.data(),
                x.receiveTypes.data(), x.comm);
  for (int d = 0; d < x.ranks; ++d)
    if (d != x.rank) MPI_Type_free(&x.sendTypes[d]);
}

void commitReceived(Chain& chain, RankWork& x, ChainLevel& next, int usedChunks) {
  std::vector<int> own;
  for (int q = 0; q <= endPartition; ++q)
    if (ownerOf(q, x.ranks) == x.rank) own.push_back(q);
  parallelFor(chain.pool, static_cast<long long>(own.size()),
              [&](long long i, int) { commitPartition(chain, x, next, own[i], usedChunks); });
}

void addStalls(Chain& chain, RankWork& x, std::uint64_t blockFirst, int usedChunks) {
  std::vector<StallEntry> own;
  for (int c = 0; c < usedChunks; ++c)
    own.insert(own.end(), x.stalls[c].begin(), x.stalls[c].end());
  const int count = static_cast<int>(own.size() * 2);
  std::vector<int> counts(x.ranks), offsets(x.ranks);
  MPI_Allgather(&count, 1, MPI_INT, counts.data(), 1, MPI_INT, x.comm);
  offsetsOf(counts, offsets);
  std::vector<StallEntry> all(static_cast<std::size_t>(offsets.back() + counts.back()) / 2);
  MPI_Allgatherv(own.data(), count, MPI_UINT64_T, all.data(), counts.data(), offsets.data(),
                 MPI_UINT64_T, x.comm);
  std::sort(all.begin(), all.end(),
            [](const StallEntry& a, const StallEntry& b) { return a.position < b.position; });
  // The chunks of the whole level in order, each its sources' sum.
  for (std::size_t i = 0; i < all.size();) {
    const std::uint64_t chunk = (all[i].position - blockFirst) / chunkStates;
    double sum = 0.0;
    for (; i < all.size() && (all[i].position - blockFirst) / chunkStates == chunk; ++i)
      sum += all[i].probability;
    chain.stall += sum;
  }
}

std::uint64_t rankWorkBytes(const RankWork& x) {
  std::uint64_t bytes = (x.headers.capacity() + x.receive.capacity()) * sizeof(BitWord) +
                        x.pieces.capacity() * sizeof(MPI_Aint) +
                        x.pieceBytes.capacity() * sizeof(int);
  for (const std::vector<StallEntry>& s : x.stalls) bytes += s.capacity() * sizeof(StallEntry);
  for (const std::vector<CreatedState>& c : x.created) bytes += c.capacity() * sizeof(CreatedState);
  bytes += x.sources.capacity() * sizeof(OwnSource) +
           x.allCreated.capacity() * sizeof(CreatedState) + x.createdOrder.capacity();
  return bytes;
}

}  // namespace srcpsp
