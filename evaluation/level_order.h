#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "evaluation/chain_store.h"

namespace srcpsp {

// A level's states in the order of their first arrivals: the partition of
// each, for a partition's states are numbered in that order already. In
// pages, charged to the chain's meter, that the expansion gives back as it
// reads past them.
//
// Calling sequence: appendOrder as the level is filled; orderAt to read;
// releaseOrder as the expansion reads past pages; clearOrder before the
// level is filled again.
inline constexpr int orderPageBits = 16;
inline constexpr std::size_t orderPageEntries = std::size_t{1} << orderPageBits;
struct LevelOrder {
  std::vector<std::unique_ptr<std::uint8_t[]>> pages;  // orderPageEntries each
  std::size_t size = 0;
};

inline int orderAt(const LevelOrder& order, std::size_t at) {
  assert(at < order.size && order.pages[at >> orderPageBits]);
  return order.pages[at >> orderPageBits][at & (orderPageEntries - 1)];
}

// The partitions of the states [at, at + count), within one page.
inline const std::uint8_t* orderRun(const LevelOrder& order, std::size_t at,
                                    [[maybe_unused]] std::size_t count) {
  assert(count > 0 && at + count <= order.size && order.pages[at >> orderPageBits]);
  assert((at >> orderPageBits) == ((at + count - 1) >> orderPageBits));
  return &order.pages[at >> orderPageBits][at & (orderPageEntries - 1)];
}

// Appends the partitions of count states; false where memory cannot be had.
bool appendOrder(MemoryMeter& meter, LevelOrder& order, const std::uint8_t* states,
                 std::size_t count);
// Gives back the pages below position until.
void releaseOrder(MemoryMeter& meter, LevelOrder& order, std::size_t until);
void clearOrder(MemoryMeter& meter, LevelOrder& order);

}  // namespace srcpsp
