/*
 * Both keys go through streamKey; the fourth argument, -1 or -2, separates a use from a block of
 * the same number.
 */
#include "search/search_stream.h"

namespace srcpsp {

StreamKey searchStreamKey(std::uint64_t seed, std::string_view fileName, SearchStreamUse use) {
  return streamKey(seed, fileName, -1.0, -1.0, static_cast<int>(use));
}

StreamKey fitnessBlockKey(std::uint64_t seed, std::string_view fileName, int block) {
  return streamKey(seed, fileName, -1.0, -2.0, block);
}

}  // namespace srcpsp
