/*
 * Reads the text of a result file back into a ResultFile and checks it on the way. parseResultText
 * cuts the text into records and hands each one to readSettings, readHeader or readRow, which
 * share one Reading. The order matters: the header fixes the format and the columns by which the
 * later records are cut and read. The first fault ends the reading with a message naming path and
 * line, and the ResultFile then holds only what was read up to there.
 */
#include "experiment/result_file.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <unordered_map>

#include "experiment/safe_file.h"

namespace srcpsp {
namespace {

std::string where(const std::string& path, std::size_t line) {
  return path + ":" + std::to_string(line) + ": ";
}

// An answer as the programs write it: the shortest text of a number in [0, 1].
bool isAnswerText(const std::string& text) {
  // Writing the value again must give the same text, so a number spelled in a second way is
  // refused. Keys are compared as text, and two spellings of one answer would otherwise pass as
  // two rows. A nan fails the range test.
  double value = 0.0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && value >= 0.0 && value <= 1.0 &&
         numberField(value).text == text;
}

bool isPolicyText(const std::string& text) {
  // "007" parses to 7, is written back as "7" and so is refused; a number beyond long long fails
  // in from_chars.
  long long value = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && value >= 0 &&
         std::to_string(value) == text;
}

// Why a row's key or status is not one the programs write, or empty.
std::string keyFault(const RecordValues& values, const KeyColumns& key) {
  const std::optional<std::string>& status = values[key.status];
  // An empty status equals neither text, so it is refused here too.
  if (status != "ok" && status != "error") return "the status is neither ok nor error";
  if (!values[key.file] || values[key.file]->empty()) return "the file is missing";
  if (key.switching < 0) return {};
  const std::optional<std::string>&s = values[key.switching], &p = values[key.pairs],
        &r = values[key.policy];
  // Three empty answers are the row of an input that failed as a whole, hence only with status
  // error. If just some are empty, the checks below refuse the row.
  if (!s && !p && !r) return status == "error" ? "" : "an input's row without answers is ok";
  if (!s || !isAnswerText(*s)) return "the switching answer is not a number from 0 to 1";
  if (!p || !isAnswerText(*p)) return "the pair answer is not a number from 0 to 1";
  if (!r || !isPolicyText(*r)) return "the policy is not a whole number";
  return {};
}

// Holds references to the arguments of parseResultText, so it must not outlive that call.
struct Reading {
  const std::string& path;
  ResultFile& file;
  ResultChecks checks;
  KeyColumns key;
  std::unordered_map<std::string, std::size_t> rowLine;  // keyText -> line
};

std::string readHeader(Reading& r, std::string_view line, std::size_t number) {
  ResultFile& file = r.file;
  if (!parseHeaderLine(line, file.format, file.columns, &file.settings))
    return where(r.path, number) +
           "not the header of a result file (CSV column names or {\"columns\":[...]})";
  r.key = keyColumns(file.columns);
  if (r.checks.keyed && !r.key.complete())
    return where(r.path, number) +
           "not the header of a result file (no file and status columns, or not every one "
           "of switching, pairs and policy)";
  // From here on the loop takes records for rows and cuts them by the format just read.
  file.hasHeader = true;
  file.header.append(line).append(1, '\n');
  return {};
}

std::string readRow(Reading& r, std::string_view line, std::size_t number) {
  ResultFile& file = r.file;
  RecordValues values;
  std::string problem = parseRecordLine(file.format, line, file.columns, values);
  if (problem.empty() && r.checks.keyed) problem = keyFault(values, r.key);
  if (!problem.empty()) return where(r.path, number) + "a damaged row: " + problem;
  // lines, keys and failed grow together, so one index serves all three. Without keyed checks,
  // keys and failed stay empty.
  file.lines.push_back(std::string(line) + '\n');
  if (!r.checks.keyed) return {};
  file.keys.push_back(rowKeyOf(values, r.key));
  file.failed.push_back(values[r.key.status] == std::optional<std::string>("error"));
  // emplace leaves an existing entry alone, so at->second is the line of the earlier row with this
  // key.
  const auto [at, added] = r.rowLine.emplace(keyText(file.keys.back()), number);
  if (!added)
    return where(r.path, number) + "the row of line " + std::to_string(at->second) +
           " again (two runs wrote this file?)";
  return {};
}

// The settings line of a CSV file, before its header.
std::string readSettings(Reading& r, std::string_view line, std::size_t number) {
  if (parseSettingsLine(line, r.file.settings) && !r.file.settings.empty()) {
    r.file.header.append(line).append(1, '\n');
    return {};
  }
  return where(r.path, number) + "not the settings line of a result file (# {\"settings\":...})";
}

}  // namespace

RowKey rowKeyOf(const RecordValues& values, const KeyColumns& key) {
  const auto text = [&](int column) {
    return column < 0 ? std::string() : values[column].value_or(std::string());
  };
  return RowKey{text(key.file), text(key.switching), text(key.pairs), text(key.policy)};
}

// The zero bytes keep the parts apart: without them file "a1" with switching "0" and file "a" with
// switching "10" would both begin "a10".
std::string keyText(const RowKey& key) {
  std::string text = key.file;
  for (const std::string* part : {&key.switching, &key.pairs, &key.policy})
    text.append(1, '\0').append(*part);
  return text;
}

std::string parseResultText(const std::string& path, std::string_view text, ResultFile& file,
                            ResultChecks checks) {
  file = ResultFile{};
  Reading r{path, file, checks, {}, {}};
  std::size_t number = 1;  // the line a record starts on
  for (std::size_t at = 0; at < text.size();) {
    // Until the header is read the format is unknown; as JSON lines, a record ends at its first
    // line break, whatever quotes it holds.
    const std::size_t end = recordEnd(file.hasHeader ? file.format : Format::jsonl, text, at);
    // A torn record has end npos, so the minimum measures it up to the end of the text.
    if (std::min(end, text.size()) - at > maxRecordBytes)
      return where(r.path, number) + "a line longer than any row (damage)";
    if (end == std::string_view::npos) {
      if (!file.hasHeader) return where(r.path, number) + "no whole header line: not a result file";
      // A torn record is the last line; one over several lines is a quote
      // that never closes.
      if (text.find('\n', at) != std::string_view::npos)
        return where(r.path, number) + "a damaged row: a quote that does not close";
      // Not a fault: wholeBytes keeps the end of the last whole record.
      file.tornTail = true;
      break;
    }
    const std::string_view line = text.substr(at, end - at);
    // Only the very first record can be a settings line, as file.header is filled after it.
    const bool settings = !file.hasHeader && file.header.empty() && isSettingsLine(line);
    const std::string problem = settings         ? readSettings(r, line, number)
                                : file.hasHeader ? readRow(r, line, number)
                                                 : readHeader(r, line, number);
    if (!problem.empty()) return problem;
    number += 1 + std::count(line.begin(), line.end(), '\n');
    at = end + 1;
    file.wholeBytes = at;
  }
  return {};
}

std::string readResultFile(const std::string& path, ResultFile& file, ResultChecks checks) {
  file = ResultFile{};
  std::string text;
  const std::string problem = readRegularFile(path, UINT64_MAX, text);
  return problem.empty() ? parseResultText(path, text, file, checks) : problem;
}

}  // namespace srcpsp
