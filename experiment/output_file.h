#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "experiment/record_format.h"
#include "experiment/row_record.h"

namespace srcpsp {

// Where the rows of a run go: standard output (path empty) or a file, which
// is never overwritten unless force, and with resume is read back first.
//
// Calling sequence: openOutput once (it writes the header where one is
// needed); appendWhole once per row; closeOutput.
struct OutputRequest {
  std::string path;  // empty: standard output
  Format format = Format::csv;
  std::vector<std::string> columns;
  bool resume = false;
  bool force = false;
};

struct OutputFile {
  int fd = -1;
  bool ownsFd = false;
  std::vector<std::string> notes;            // what was mended on resuming, one line each
  std::unordered_set<std::string> doneKeys;  // rows already in the file (keyText)
  long long doneFailed = 0;                  // of them with status error
};

// An empty string, or why the output cannot be used (the file exists, cannot
// be made, holds another header or a damaged line).
std::string openOutput(const OutputRequest& request, OutputFile& output);

// One write of the whole text, flushed to the file; false on failure.
bool appendWhole(const OutputFile& output, std::string_view text);

void closeOutput(OutputFile& output);

// Writes path whole: write (appendWhole calls) fills a new file beside it,
// which then replaces path, so a reader never sees a part. Returns
// "path: cannot be written: why", or an empty string.
std::string writeFileWhole(const std::string& path,
                           const std::function<bool(const OutputFile&)>& write);

// A row key as one string, for sets of keys.
std::string keyText(const RowKey& key);

}  // namespace srcpsp
