// libFuzzer target: a result file's text (what --resume and --merge read)
// through the reader, keyed as srcpsp-batch's rows or plain as a trace (the
// first byte chooses). A file read whole has every row readable again, one
// key per row and no key twice, so that it merges with itself unchanged.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "experiment/merge.h"
#include "experiment/result_file.h"

namespace {

using namespace srcpsp;

void require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "broken: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool keyed = (data[0] & 1) == 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  ResultFile file;
  const std::string problem = parseResultText("fuzz.csv", text, file, ResultChecks{keyed});
  if (!problem.empty()) return require(problem.rfind("fuzz.csv", 0) == 0, "the file named"), 0;
  require(file.wholeBytes <= text.size(), "whole records within the text");
  require(file.hasHeader || file.lines.empty(), "rows only after a header");
  for (const std::string& line : file.lines) {
    RecordValues values;
    require(!line.empty() && line.back() == '\n', "a row ends in its line break");
    require(parseRecordLine(file.format, std::string_view(line).substr(0, line.size() - 1),
                            file.columns, values)
                .empty(),
            "a row read reads again");
  }
  if (!keyed) return 0;
  require(file.keys.size() == file.lines.size(), "a key per row");
  std::vector<std::string> merged;
  require(mergeRows({file}, merged).empty(), "a file merges with itself");
  require(merged.size() == file.lines.size(), "no row dropped or added by the merge");
  return 0;
}
