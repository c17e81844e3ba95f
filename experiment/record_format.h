#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "experiment/row_record.h"

namespace srcpsp {

// Result files: CSV (a header line of the column names, then one line per
// row, fields quoted where they hold a comma or a quote) or JSON lines (a
// first line {"columns":[...]}, then one object per row keyed by column).
// Every line ends in a line break; no value holds one.
enum class Format { csv, jsonl };

std::string headerLine(Format format, const std::vector<std::string>& columns);
std::string recordLine(Format format, const std::vector<std::string>& columns,
                       const std::vector<Field>& fields);

// text as a JSON string, quoted and escaped, appended to out.
void appendJsonString(std::string& out, const std::string& text);

// A line read back (without its line break). Header: the format and the
// column names, or false when the line is neither kind of header.
bool parseHeaderLine(std::string_view line, Format& format, std::vector<std::string>& columns);

// A row read back: per column its text (a string decoded, a number as
// written), or none for an empty CSV field or a JSON null. Returns why the
// line is not a row of these columns, or an empty string.
using RecordValues = std::vector<std::optional<std::string>>;
std::string parseRecordLine(Format format, std::string_view line,
                            const std::vector<std::string>& columns, RecordValues& values);

}  // namespace srcpsp
