// libFuzzer target: a decision table's text (what --optimal-policy writes)
// through its reader. A table read writes back to a text that reads to the
// same table; a fault is one line naming its line.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string_view>

#include "optimum/decision_table.h"

namespace {

void require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "broken: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace srcpsp;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const TableReading r = readDecisionTable(text);
  if (!r.error.empty()) {
    require(r.error.find('\n') == std::string::npos, "a fault is one line");
    require(r.error.rfind("line ", 0) == 0, "a fault names its line");
    return 0;
  }
  std::ostringstream again;
  writeDecisionTable(again, r.table, "fuzz");
  const TableReading back = readDecisionTable(again.str());
  require(back.error.empty(), "a table written reads back");
  require(back.table.entries == r.table.entries, "the same entries");
  require(back.table.activityCount == r.table.activityCount, "the same activity count");
  return 0;
}
