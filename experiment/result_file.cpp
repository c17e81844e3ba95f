#include "experiment/result_file.h"

#include <fstream>
#include <sstream>

namespace srcpsp {
namespace {

std::string where(const std::string& path, std::size_t line) {
  return path + ":" + std::to_string(line) + ": ";
}

bool readWholeFile(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream all;
  all << in.rdbuf();
  text = all.str();
  return !in.bad();
}

std::string readHeader(const std::string& path, std::string_view line, ResultFile& file) {
  if (!parseHeaderLine(line, file.format, file.columns) || !keyColumns(file.columns).complete())
    return where(path, 1) +
           "not the header of a result file (CSV column names or {\"columns\":[...]})";
  file.hasHeader = true;
  file.header = std::string(line) + '\n';
  return {};
}

std::string readRow(const std::string& path, std::size_t number, std::string_view line,
                    ResultFile& file, const KeyColumns& key) {
  RecordValues values;
  const std::string problem = parseRecordLine(file.format, line, file.columns, values);
  if (!problem.empty()) return where(path, number) + "a damaged row: " + problem;
  file.lines.push_back(std::string(line) + '\n');
  file.keys.push_back(rowKeyOf(values, key));
  file.failed.push_back(values[key.status] == std::optional<std::string>("error"));
  return {};
}

}  // namespace

RowKey rowKeyOf(const RecordValues& values, const KeyColumns& key) {
  const auto text = [&](int column) {
    return column < 0 ? std::string() : values[column].value_or(std::string());
  };
  return RowKey{text(key.file), text(key.switching), text(key.pairs), text(key.policy)};
}

std::string readResultFile(const std::string& path, ResultFile& file) {
  file = ResultFile{};
  std::string text;
  if (!readWholeFile(path, text)) return path + ": cannot be read";
  KeyColumns key;
  std::size_t number = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string::npos) {
      file.tornTail = true;
      break;
    }
    const std::string_view line(text.data() + at, end - at);
    ++number;
    const std::string problem =
        number == 1 ? readHeader(path, line, file) : readRow(path, number, line, file, key);
    if (!problem.empty()) return problem;
    if (number == 1) key = keyColumns(file.columns);
    at = end + 1;
    file.wholeBytes = at;
  }
  return {};
}

}  // namespace srcpsp
