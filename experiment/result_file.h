#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "experiment/record_format.h"
#include "experiment/row_record.h"

namespace srcpsp {

// A result file read back whole. A run killed while writing leaves at most
// one torn line, the last, without its line break: it is left out, and
// wholeBytes says where the whole lines end.
struct ResultFile {
  bool hasHeader = false;  // false: empty, or only a torn first line
  Format format = Format::csv;
  std::vector<std::string> columns;
  std::string header;              // the header line, with its line break
  std::vector<std::string> lines;  // the rows, with their line breaks
  std::vector<RowKey> keys;        // [0, lines.size())
  std::vector<char> failed;        // [0, lines.size()): status error
  std::uint64_t wholeBytes = 0;
  bool tornTail = false;
};

// Reads and checks every row: "path:line: why" when the file cannot be read,
// has no header of either format, or holds a row that is not one of its
// columns (a damaged line); an empty string otherwise.
std::string readResultFile(const std::string& path, ResultFile& file);

// The key of a row read back.
RowKey rowKeyOf(const RecordValues& values, const KeyColumns& key);

}  // namespace srcpsp
