#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "experiment/record_format.h"
#include "experiment/row_record.h"

namespace srcpsp {

// A result file read back whole. A run killed while writing leaves at most
// one torn record, the last, without its line break: it is left out, and
// wholeBytes says where the whole records end.
struct ResultFile {
  bool hasHeader = false;  // false: an empty file
  Format format = Format::csv;
  std::vector<std::string> columns;
  SettingList settings;            // empty: the file records none
  std::string header;              // the settings line and the header line, with line breaks
  std::vector<std::string> lines;  // the rows, with their line breaks
  std::vector<RowKey> keys;        // [0, lines.size())
  std::vector<char> failed;        // [0, lines.size()): status error
  std::uint64_t wholeBytes = 0;
  bool tornTail = false;
};

// The longest record a result file may hold; a longer one is damage.
inline constexpr std::size_t maxRecordBytes = std::size_t{64} << 20;

// What the reader checks: keyed, the rows of srcpsp-batch or srcpsp-search
// (a file and status column, each key once, the answers and policy as the
// programs write them); else any header (a --trace file).
struct ResultChecks {
  bool keyed = true;
};

// Reads and checks every row: "path:line: why" when the file cannot be read
// or is not a regular file, holds text but no whole header of either format,
// or holds a row that is not one of its columns, a key written otherwise
// than the programs write it, or a key twice; an empty string otherwise.
std::string readResultFile(const std::string& path, ResultFile& file, ResultChecks checks = {});

// The same for the text of a file (path names it in messages).
std::string parseResultText(const std::string& path, std::string_view text, ResultFile& file,
                            ResultChecks checks = {});

// The key of a row read back.
RowKey rowKeyOf(const RecordValues& values, const KeyColumns& key);

// A row key as one string, for sets of keys.
std::string keyText(const RowKey& key);

}  // namespace srcpsp
