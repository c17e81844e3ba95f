#include "evaluation/chain_store.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace srcpsp {
namespace {

constexpr std::uint32_t firstIndexSize = 64;
// Pages kept on the free list for the level being filled; those beyond go
// back to the system.
constexpr std::size_t keptFreePages = 2 * chainPartitions;

std::uint64_t indexBytes(std::uint32_t size) { return std::uint64_t{size} * sizeof(std::uint32_t); }

// The index grows by half past three quarters full: 4-byte entries probed
// in a row share their cache lines.
bool indexFull(const ChainPartition& part) {
  return (std::uint64_t{part.count} + 1) * 4 > std::uint64_t{part.indexSize} * 3;
}

// Room for about as many states as the partition held two levels before,
// two thirds full: the levels grow slowly.
std::uint32_t firstSize(std::uint32_t hint) {
  return std::max<std::uint32_t>(firstIndexSize, static_cast<std::uint32_t>(hint * 3ull / 2));
}

// Under the lock.
void giveBack(ChainPages& pages, std::unique_ptr<BitWord[]> page) {
  if (pages.free.size() < keptFreePages) return pages.free.push_back(std::move(page));
  page.reset();
  release(*pages.meter, pages.pageWords * sizeof(BitWord));
}

std::unique_ptr<BitWord[]> takePage(ChainPages& pages) {
  {
    std::lock_guard<std::mutex> held(pages.lock);
    if (!pages.free.empty()) {
      std::unique_ptr<BitWord[]> page = std::move(pages.free.back());
      pages.free.pop_back();
      return page;
    }
  }
  std::unique_ptr<BitWord[]> page(new (std::nothrow) BitWord[pages.pageWords]);
  if (page) charge(*pages.meter, pages.pageWords * sizeof(BitWord));
  return page;
}

void givePagesBack(ChainPages& pages, ChainPartition& part) {
  std::lock_guard<std::mutex> held(pages.lock);
  for (auto& page : part.pages)
    if (page) giveBack(pages, std::move(page));
  part.pages.clear();
}

bool sameKey(const BitWord* a, const BitWord* b, int words) {
  for (int w = 0; w < words; ++w)
    if (a[w] != b[w]) return false;
  return true;
}

inline std::uint32_t nextSlot(std::uint32_t at, std::uint32_t size) {
  return at + 1 == size ? 0 : at + 1;
}

// Files state under hash in an index with room for it.
void fileState(std::uint32_t* index, std::uint32_t size, std::uint64_t hash, std::uint32_t state) {
  std::uint32_t at = indexSlot(hash, size);
  while (index[at] != 0) at = nextSlot(at, size);
  index[at] = entryTag(hash) | (state + 1);
}

// An empty index of size entries, charged, in place of the partition's;
// the one it replaces is returned (still charged). Null where memory cannot
// be had.
std::unique_ptr<std::uint32_t[]> newIndex(ChainPages& pages, ChainPartition& part,
                                          std::uint32_t size, bool& made) {
  std::unique_ptr<std::uint32_t[]> index(new (std::nothrow) std::uint32_t[size]);
  made = index != nullptr;
  if (!made) return nullptr;
  std::memset(index.get(), 0, indexBytes(size));
  charge(*pages.meter, indexBytes(size));
  std::swap(index, part.index);
  part.indexSize = size;
  return index;
}

// Half again the room, every state filed again; false where memory cannot
// be had.
bool growIndex(ChainPages& pages, ChainPartition& part) {
  const std::uint32_t oldSize = part.indexSize, size = oldSize + oldSize / 2;
  bool made = false;
  const std::unique_ptr<std::uint32_t[]> old = newIndex(pages, part, size, made);
  if (!made) return false;
  release(*pages.meter, indexBytes(oldSize));
  for (std::uint32_t at = 0; at < oldSize; ++at) {
    const std::uint32_t entry = old[at];
    if (entry == 0) continue;
    const std::uint32_t state = (entry & entryStateMask) - 1;
    const std::uint64_t hash = hashKey(stateRecord(pages, part, state), pages.keyWords);
    fileState(part.index.get(), size, hash, state);
  }
  return true;
}

}  // namespace

bool withinBudget(MemoryMeter& meter) {
  const std::uint64_t used = meter.used.load();
  meter.peak = std::max(meter.peak, used);
  return used <= meter.budget;
}

void createChainPages(ChainPages& pages, int keyWords, int payloadWords, MemoryMeter& meter) {
  pages.keyWords = keyWords;
  pages.valueWord = keyWords + payloadWords;
  pages.pageWords = static_cast<std::size_t>(chainStatesPerPage) * stateWords(pages);
  pages.meter = &meter;
}

bool resetPartition(ChainPages& pages, ChainPartition& part) {
  givePagesBack(pages, part);
  if (part.count > 0) part.lastCount = part.count;
  const std::uint32_t size = firstSize(part.lastCount);
  part.count = 0;
  if (part.index && part.indexSize == size) {
    std::memset(part.index.get(), 0, indexBytes(size));
    return true;
  }
  if (part.index) release(*pages.meter, indexBytes(part.indexSize));
  part.index.reset();
  bool made = false;
  newIndex(pages, part, size, made);
  return made;
}

void releaseConsumedPages(ChainPages& pages, ChainPartition& part, std::uint32_t consumed) {
  std::lock_guard<std::mutex> held(pages.lock);
  const std::size_t read = std::min<std::size_t>(consumed / chainStatesPerPage, part.pages.size());
  for (std::size_t page = 0; page < read; ++page)
    if (part.pages[page]) giveBack(pages, std::move(part.pages[page]));
}

void releaseLookups(ChainPages& pages, ChainPartition& part) {
  if (part.index) release(*pages.meter, indexBytes(part.indexSize));
  part.index.reset();
  part.indexSize = 0;
}

BitWord* findOrAdd(ChainPages& pages, ChainPartition& part, const BitWord* key, std::uint64_t hash,
                   bool& added) {
  added = false;
  const std::uint32_t tag = entryTag(hash);
  for (std::uint32_t at = indexSlot(hash, part.indexSize);; at = nextSlot(at, part.indexSize)) {
    const std::uint32_t entry = part.index[at];
    if (entry == 0) break;
    if ((entry & ~entryStateMask) != tag) continue;
    BitWord* record = stateRecord(pages, part, (entry & entryStateMask) - 1);
    if (sameKey(record, key, pages.keyWords)) return record;
  }
  if (part.count >= mostPartitionStates) return nullptr;
  if (indexFull(part) && !growIndex(pages, part)) return nullptr;
  if (part.count % chainStatesPerPage == 0) {
    std::unique_ptr<BitWord[]> page = takePage(pages);
    if (!page) return nullptr;
    part.pages.push_back(std::move(page));
  }
  const std::uint32_t state = part.count++;
  BitWord* record = stateRecord(pages, part, state);
  copyWords(record, key, pages.keyWords);
  fileState(part.index.get(), part.indexSize, hash, state);
  added = true;
  return record;
}

}  // namespace srcpsp
