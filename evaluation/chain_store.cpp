#include "evaluation/chain_store.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace srcpsp {
namespace {

constexpr std::uint32_t firstIndexSize = 64;

std::uint64_t indexBytes(std::uint32_t mask) { return (std::uint64_t{mask} + 1) * 8; }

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

std::unique_ptr<std::uint64_t[]> takeBirthPage(ChainPages& pages) {
  {
    std::lock_guard<std::mutex> held(pages.lock);
    if (!pages.freeBirths.empty()) {
      std::unique_ptr<std::uint64_t[]> page = std::move(pages.freeBirths.back());
      pages.freeBirths.pop_back();
      return page;
    }
  }
  std::unique_ptr<std::uint64_t[]> page(new (std::nothrow) std::uint64_t[chainStatesPerPage]);
  if (page) charge(*pages.meter, chainStatesPerPage * sizeof(std::uint64_t));
  return page;
}

void giveBirthsBack(ChainPages& pages, ChainPartition& part) {
  std::lock_guard<std::mutex> held(pages.lock);
  for (auto& page : part.births) pages.freeBirths.push_back(std::move(page));
  part.births.clear();
}

void givePagesBack(ChainPages& pages, ChainPartition& part) {
  giveBirthsBack(pages, part);
  std::lock_guard<std::mutex> held(pages.lock);
  for (auto& page : part.pages)
    if (page) pages.free.push_back(std::move(page));
  part.pages.clear();
}

bool sameKey(const BitWord* a, const BitWord* b, int words) {
  for (int w = 0; w < words; ++w)
    if (a[w] != b[w]) return false;
  return true;
}

// Files state under hash in an index with room for it.
void fileState(std::uint64_t* index, std::uint32_t mask, std::uint64_t hash, std::uint32_t state) {
  std::uint32_t at = static_cast<std::uint32_t>(hash) & mask;
  while (index[at] != 0) at = (at + 1) & mask;
  index[at] = (hash << 32) | (std::uint64_t{state} + 1);
}

// Twice the room, every state filed again; false where memory cannot be had.
bool growIndex(ChainPages& pages, ChainPartition& part) {
  const std::uint32_t mask = part.indexMask * 2 + 1;
  std::unique_ptr<std::uint64_t[]> index(new (std::nothrow) std::uint64_t[std::uint64_t{mask} + 1]);
  if (!index) return false;
  std::memset(index.get(), 0, indexBytes(mask));
  charge(*pages.meter, indexBytes(mask));
  for (std::uint32_t at = 0; at <= part.indexMask; ++at) {
    const std::uint64_t entry = part.index[at];
    if (entry == 0) continue;
    const std::uint32_t state = static_cast<std::uint32_t>(entry) - 1;
    const std::uint64_t hash = hashKey(stateRecord(pages, part, state), pages.keyWords);
    fileState(index.get(), mask, hash, state);
  }
  release(*pages.meter, indexBytes(part.indexMask));
  part.index = std::move(index);
  part.indexMask = mask;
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
  pages.pageWords = static_cast<std::size_t>(chainStatesPerPage) * (pages.valueWord + 3);
  pages.meter = &meter;
}

void resetPartition(ChainPages& pages, ChainPartition& part) {
  givePagesBack(pages, part);
  part.count = 0;
  if (!part.index) {
    part.index.reset(new std::uint64_t[firstIndexSize]);
    part.indexMask = firstIndexSize - 1;
    charge(*pages.meter, indexBytes(part.indexMask));
  }
  std::memset(part.index.get(), 0, indexBytes(part.indexMask));
}

void releaseConsumedPages(ChainPages& pages, ChainPartition& part, std::uint32_t consumed) {
  std::lock_guard<std::mutex> held(pages.lock);
  for (std::uint32_t page = 0; page < consumed / chainStatesPerPage; ++page)
    if (part.pages[page]) pages.free.push_back(std::move(part.pages[page]));
}

void releaseLookups(ChainPages& pages, ChainPartition& part) {
  giveBirthsBack(pages, part);
  if (part.index) release(*pages.meter, indexBytes(part.indexMask));
  part.index.reset();
  part.indexMask = 0;
}

BitWord* findOrAdd(ChainPages& pages, ChainPartition& part, const BitWord* key, std::uint64_t hash,
                   std::uint64_t birth, bool& added) {
  added = false;
  const std::uint64_t tag = hash << 32;
  for (std::uint32_t at = static_cast<std::uint32_t>(hash) & part.indexMask;;
       at = (at + 1) & part.indexMask) {
    const std::uint64_t entry = part.index[at];
    if (entry == 0) break;
    if ((entry & 0xFFFFFFFF00000000ull) != tag) continue;
    BitWord* record = stateRecord(pages, part, static_cast<std::uint32_t>(entry) - 1);
    if (sameKey(record, key, pages.keyWords)) return record;
  }
  if ((std::uint64_t{part.count} + 1) * 8 > (std::uint64_t{part.indexMask} + 1) * 5 &&
      !growIndex(pages, part))
    return nullptr;
  if (part.count % chainStatesPerPage == 0) {
    std::unique_ptr<BitWord[]> page = takePage(pages);
    std::unique_ptr<std::uint64_t[]> births = takeBirthPage(pages);
    if (!page || !births) return nullptr;
    part.pages.push_back(std::move(page));
    part.births.push_back(std::move(births));
  }
  const std::uint32_t state = part.count++;
  BitWord* record = stateRecord(pages, part, state);
  std::memcpy(record, key, sizeof(BitWord) * pages.keyWords);
  part.births.back()[state % chainStatesPerPage] = birth;
  fileState(part.index.get(), part.indexMask, hash, state);
  added = true;
  return record;
}

}  // namespace srcpsp
