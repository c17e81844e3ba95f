#include "evaluation/level_order.h"

#include <new>

namespace srcpsp {

bool appendOrder(MemoryMeter& meter, LevelOrder& order, const std::uint8_t* states,
                 std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t page = order.size >> orderPageBits;
    if (page == order.pages.size()) {
      order.pages.emplace_back(new (std::nothrow) std::uint8_t[orderPageEntries]);
      if (!order.pages.back()) return order.pages.pop_back(), false;
      charge(meter, orderPageEntries);
    }
    order.pages[page][order.size++ & (orderPageEntries - 1)] = states[i];
  }
  return true;
}

void releaseOrder(MemoryMeter& meter, LevelOrder& order, std::size_t until) {
  for (std::size_t page = 0; page < (until >> orderPageBits) && page < order.pages.size(); ++page)
    if (order.pages[page]) {
      order.pages[page].reset();
      release(meter, orderPageEntries);
    }
}

void clearOrder(MemoryMeter& meter, LevelOrder& order) {
  releaseOrder(meter, order, order.pages.size() << orderPageBits);
  order.pages.clear();
  order.size = 0;
}

}  // namespace srcpsp
