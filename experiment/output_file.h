#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "experiment/record_format.h"
#include "experiment/result_file.h"
#include "experiment/row_record.h"

namespace srcpsp {

// Where the rows of a run go: standard output (path empty) or a file, which
// is never overwritten unless force, and with resume is read back first
// (its header and settings must be this run's). A file is held with an
// advisory lock (flock) from opening to closing: a second run on it is
// refused at once. Symbolic links are followed; special files refused
// (safe_file.h).
//
// Calling sequence: openOutput once (it writes the settings and the header
// where needed); appendRow once per row; closeOutput.
struct OutputRequest {
  std::string path;  // empty: standard output
  Format format = Format::csv;
  std::vector<std::string> columns;
  bool resume = false;
  bool force = false;
  SettingList settings;  // recorded before the header; resume compares them
  ResultChecks checks;
};

struct OutputFile {
  int fd = -1;
  bool ownsFd = false;
  std::vector<std::string> notes;            // what was mended on resuming, one line each
  std::unordered_set<std::string> doneKeys;  // rows already in the file (keyText)
  long long doneFailed = 0;                  // of them with status error
};

// An empty string, or why the output cannot be used (the file exists, is
// not a regular file, is being written by another run, holds another
// header, other settings or a damaged line).
std::string openOutput(const OutputRequest& request, OutputFile& output);

// One write of the whole text, flushed to the file; false on failure.
bool appendWhole(const OutputFile& output, std::string_view text);

// A row's line appended whole; a failed write is cut off again where the
// file allows it (torn: the output now ends in a part of the line).
enum class RowWrite { written, failed, failedTorn };
RowWrite appendRow(const OutputFile& output, std::string_view line);

void closeOutput(OutputFile& output);

// Writes path whole: write (appendWhole calls) fills a new file beside the
// target, which then replaces it, so a reader never sees a part. A target
// that is not a regular file, or that a run holds locked, is refused.
// Returns "path: cannot be written: why", or an empty string.
std::string writeFileWhole(const std::string& path,
                           const std::function<bool(const OutputFile&)>& write);

// The differences of two lists of settings, one "name: a in A, b in B" each
// (A and B the labels given).
std::vector<std::string> settingDifferences(const SettingList& a, const SettingList& b,
                                            const std::string& inA, const std::string& inB);

}  // namespace srcpsp
