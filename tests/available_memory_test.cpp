#include <gtest/gtest.h>

#include <cstdint>

#include "parallel/available_memory.h"

namespace srcpsp {
namespace {

// The least of MemAvailable and what the control group leaves; 80% of the
// physical memory where neither can be read; a group limit of "max" (or
// version 1's near 2^63) is none.
TEST(AvailableMemory, TheLeastOfTheSystemsAndTheGroupsWord) {
  constexpr std::uint64_t physical = 10000000;
  const char* const meminfo = "MemTotal:  9000 kB\nMemAvailable:    2000 kB\n";
  const struct {
    const char *meminfo, *limit, *usage;
    std::uint64_t available;
  } cases[] = {
      {meminfo, "", "", 2048000},
      {meminfo, "max\n", "123\n", 2048000},
      {meminfo, "9223372036854771712\n", "5\n", 2048000},
      {meminfo, "1500000\n", "500000\n", 1000000},
      {meminfo, "1500000\n", "1600000\n", 0},
      {"", "1500000\n", "", 1500000},
      {"", "", "", 8000000},
      {"MemAvailable: lots\n", "", "", 8000000},
  };
  for (const auto& c : cases)
    EXPECT_EQ(availableMemoryOf(c.meminfo, c.limit, c.usage, physical), c.available)
        << c.meminfo << "|" << c.limit << "|" << c.usage;
  EXPECT_GT(availableMemory(), 0u);
}

}  // namespace
}  // namespace srcpsp
