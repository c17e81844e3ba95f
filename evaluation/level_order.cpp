/*
 * Keeps one byte per state in fixed pages allocated on demand, so growth never moves stored
 * entries and pages can be freed from the front.
 */
#include "evaluation/level_order.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace srcpsp {

bool appendOrder(MemoryMeter& meter, LevelOrder& order, const std::uint8_t* states,
                 std::size_t count) {
  while (count > 0) {
    // With 65536 entries a page, size 65540 gives page 1, offset 4.
    const std::size_t page = order.size >> orderPageBits, at = order.size & (orderPageEntries - 1);
    if (page == order.pages.size()) {
      order.pages.emplace_back(new (std::nothrow) std::uint8_t[orderPageEntries]);
      if (!order.pages.back()) return order.pages.pop_back(), false;
      charge(meter, orderPageEntries);
    }
    const std::size_t run = std::min(count, orderPageEntries - at);
    std::memcpy(&order.pages[page][at], states, run);
    order.size += run, states += run, count -= run;
  }
  return true;
}

void releaseOrder(MemoryMeter& meter, LevelOrder& order, std::size_t until) {
  // Whole pages only: until 70000 frees page 0 alone. Freed slots stay as null, so later indexes
  // hold and no page is credited twice.
  for (std::size_t page = 0; page < (until >> orderPageBits) && page < order.pages.size(); ++page)
    if (order.pages[page]) {
      order.pages[page].reset();
      release(meter, orderPageEntries);
    }
}

void clearOrder(MemoryMeter& meter, LevelOrder& order) {
  // Counted in pages, not entries, so a partly filled last page goes too.
  releaseOrder(meter, order, order.pages.size() << orderPageBits);
  order.pages.clear();
  order.size = 0;
}

}  // namespace srcpsp
