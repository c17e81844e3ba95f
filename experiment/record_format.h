#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "experiment/row_record.h"

namespace srcpsp {

// Result files: CSV (a settings line "# {"settings":{...}}", a header line of
// the column names, then one record per row, fields quoted where they hold a
// comma, a quote, a line break or an outer blank) or JSON lines (a first
// line {"columns":[...],"settings":{...}}, then one object per row keyed by
// column). Every record ends in a line break; only a quoted CSV field holds
// one. Texts are kept byte for byte: in JSON a byte that is not part of
// valid UTF-8 is written as the lone surrogate \udc80 + its value less 0x80
// (0x80-0xff as \udc80-\udcff, as Python's "surrogateescape" reads it).
enum class Format { csv, jsonl };

// The settings that decided a file's rows, by name, in their order.
struct Setting {
  std::string name, value;
  bool operator==(const Setting&) const = default;
};
using SettingList = std::vector<Setting>;

// The settings line (CSV, none without settings) and the header line.
std::string headerText(Format format, const std::vector<std::string>& columns,
                       const SettingList& settings);
std::string headerLine(Format format, const std::vector<std::string>& columns);
std::string recordLine(Format format, const std::vector<std::string>& columns,
                       const std::vector<Field>& fields);

// text as a JSON string, quoted and escaped, appended to out.
void appendJsonString(std::string& out, const std::string& text);

// Where the record starting at text[at] ends: the place of its line break,
// or npos when the text ends first (a torn record).
std::size_t recordEnd(Format format, std::string_view text, std::size_t at);

// A CSV settings line read back (without its line break); false when the
// line is not one.
bool isSettingsLine(std::string_view line);
bool parseSettingsLine(std::string_view line, SettingList& settings);

// A line read back (without its line break). Header: the format and the
// column names (and a JSON header's settings), or false when the line is
// neither kind of header.
bool parseHeaderLine(std::string_view line, Format& format, std::vector<std::string>& columns,
                     SettingList* settings = nullptr);

// A row read back: per column its text (a string decoded, a number as
// written), or none for an empty CSV field or a JSON null. Returns why the
// line is not a row of these columns, or an empty string.
using RecordValues = std::vector<std::optional<std::string>>;
std::string parseRecordLine(Format format, std::string_view line,
                            const std::vector<std::string>& columns, RecordValues& values);

}  // namespace srcpsp
