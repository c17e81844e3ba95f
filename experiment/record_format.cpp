/*
 * Turns headers, settings and rows into lines of CSV or JSON Lines and reads such lines back.
 * Writers append to a string, with all quoting done in appendCsvField and appendJsonString;
 * readers go through splitCsv, or through a JsonScan cursor that small functions move forward
 * piece by piece. The JSON readers accept just the shapes the writers produce, apart from blanks,
 * key order in rows and other escapes. A failed read is told by false or by a message, and the
 * output arguments may then be partly filled.
 */
#include "experiment/record_format.h"

#include <algorithm>
#include <charconv>

namespace srcpsp {

namespace {

// The length of the valid UTF-8 sequence at text[at] (shortest form, no
// surrogate, at most U+10FFFF), or 0 where the byte starts none.
std::size_t utf8Length(const std::string& text, std::size_t at) {
  const unsigned char first = static_cast<unsigned char>(text[at]);
  if (first < 0x80) return 1;
  // Bytes 0x80 to 0xBF only continue a sequence and give 0; 0xF8 and above would pass as length 4
  // and are refused on the next line.
  const std::size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 0;
  if (length == 0 || first >= 0xF8 || at + length > text.size()) return 0;
  // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. For the
  // bytes C3 A9 that is 3, then 3 << 6 | 0x29 gives 0xE9.
  unsigned code = first & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    const unsigned char next = static_cast<unsigned char>(text[at + k]);
    if ((next & 0xC0) != 0x80) return 0;
    code = code << 6 | (next & 0x3F);
  }
  // The smallest code that needs each length. C0 80 decodes to 0, below 0x80, and is refused as an
  // overlong form.
  const unsigned least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000)) return 0;
  return length;
}

}  // namespace

void appendJsonString(std::string& out, const std::string& text) {
  static const char hex[] = "0123456789abcdef";
  out += '"';
  for (std::size_t at = 0; at < text.size();) {
    const char c = text[at];
    const unsigned char u = static_cast<unsigned char>(c);
    const std::size_t length = utf8Length(text, at);
    if (c == '"' || c == '\\') {
      out += '\\', out += c;
    } else if (u < 0x20) {
      // Control characters, line breaks among them, are escaped, so a JSON record never holds a
      // raw newline; recordEnd relies on this.
      out.append("\\u00"), out += hex[u >> 4], out += hex[u & 0xF];
    } else if (length == 0) {
      out.append("\\udc"), out += hex[u >> 4], out += hex[u & 0xF];
    } else {
      out.append(text, at, length);
    }
    at += length > 0 ? length : 1;
  }
  out += '"';
}

namespace {

// CSV

bool needsQuotes(const std::string& text) {
  // Blanks at either end are quoted as well, though splitCsv would keep them bare. An empty text
  // stays unquoted, and parseRecordLine reads it as no value.
  return text.find_first_of(",\"\n\r") != std::string::npos ||
         (!text.empty() && (text.front() == ' ' || text.back() == ' '));
}

void appendCsvField(std::string& line, const std::string& text) {
  if (!needsQuotes(text)) {
    line.append(text);
    return;
  }
  line += '"';
  for (const char c : text) {
    // A quote inside a quoted field is doubled, which splitCsv undoes: a"b is written as "a""b".
    if (c == '"') line += '"';
    line += c;
  }
  line += '"';
}

std::string csvLine(const std::vector<std::string>& texts) {
  std::string line;
  for (std::size_t c = 0; c < texts.size(); ++c) {
    if (c > 0) line += ',';
    appendCsvField(line, texts[c]);
  }
  return line + '\n';
}

// The fields of a CSV line; false on a stray or unclosed quote.
bool splitCsv(std::string_view line, std::vector<std::string>& fields) {
  // Starting with one empty field makes an empty line one field, and a comma at the end adds an
  // empty last one.
  fields.assign(1, {});
  for (std::size_t at = 0; at < line.size();) {
    std::string& field = fields.back();
    if (line[at] == ',') {
      fields.emplace_back();
      ++at;
    } else if (line[at] != '"') {
      const std::size_t end = std::min(line.find(',', at), line.size());
      field.append(line.substr(at, end - at));
      // A bare field may not hold a quote, since appendCsvField would have quoted it.
      if (field.find('"') != std::string::npos) return false;
      at = end;
    } else {
      if (!field.empty()) return false;
      for (++at;; ++at) {
        if (at >= line.size()) return false;
        if (line[at] != '"') {
          field += line[at];
        } else if (at + 1 < line.size() && line[at + 1] == '"') {
          field += '"', ++at;
        } else {
          break;
        }
      }
      ++at;
      // After a closing quote only a comma or the end of the line may follow.
      if (at < line.size() && line[at] != ',') return false;
    }
  }
  return true;
}

// JSON

void appendJsonValue(std::string& out, const Field& field) {
  // JSON has no numbers for these, so they are written as null and come back as no value; the CSV
  // form keeps their text.
  const bool finite = field.text != "nan" && field.text != "inf" && field.text != "-inf";
  if (field.kind == FieldKind::text)
    appendJsonString(out, field.text);
  else
    out.append(field.kind == FieldKind::number && finite ? field.text : "null");
}

// A cursor over one line: at is the next unread character. It only moves forward and is not set
// back after a failure, so callers give up the line. The view does not own the text, which must
// outlive the scan.
struct JsonScan {
  std::string_view text;
  std::size_t at = 0;
};

// A newline is not skipped, so a line handed over with its newline fails at atEnd; a carriage
// return before it does no harm.
void skipSpace(JsonScan& s) {
  while (s.at < s.text.size() &&
         (s.text[s.at] == ' ' || s.text[s.at] == '\t' || s.text[s.at] == '\r'))
    ++s.at;
}

// On a mismatch only blanks have been passed, so callers can also use it to test for an optional
// comma or closing bracket.
bool take(JsonScan& s, char c) {
  skipSpace(s);
  if (s.at >= s.text.size() || s.text[s.at] != c) return false;
  ++s.at;
  return true;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool readHex4(JsonScan& s, unsigned& code) {
  if (s.at + 4 > s.text.size()) return false;
  code = 0;
  for (int k = 0; k < 4; ++k) {
    const int d = hexDigit(s.text[s.at++]);
    if (d < 0) return false;
    code = code * 16 + static_cast<unsigned>(d);
  }
  return true;
}

// The reverse of the decoding in utf8Length: 0xE9 gives C3 A9. Surrogates are not checked here;
// readEscapedCode keeps them out.
void appendUtf8(std::string& out, unsigned code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6)), out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F)),
        out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18)),
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F)),
        out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// \uXXXX, a surrogate pair taken whole.
bool readEscapedCode(JsonScan& s, std::string& out) {
  unsigned code = 0;
  if (!readHex4(s, code)) return false;
  if (code >= 0xD800 && code < 0xDC00) {
    unsigned low = 0;
    if (s.text.substr(s.at, 2) != "\\u") return false;
    s.at += 2;
    if (!readHex4(s, low) || low < 0xDC00 || low >= 0xE000) return false;
    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
  } else if (code >= 0xDC80 && code < 0xDD00) {
    out += static_cast<char>(code - 0xDC00);  // a byte outside UTF-8, as written
    return true;
  } else if (code >= 0xDC00 && code < 0xE000) {
    return false;
  }
  appendUtf8(out, code);
  return true;
}

bool readEscape(JsonScan& s, std::string& out) {
  if (s.at >= s.text.size()) return false;
  const char c = s.text[s.at++];
  // The two strings run in parallel: the letter found at k in from stands for the character at k
  // in to, so they must keep the same order and length.
  const std::string_view from = "\"\\/bfnrt", to = "\"\\/\b\f\n\r\t";
  if (c == 'u') return readEscapedCode(s, out);
  const std::size_t k = from.find(c);
  if (k == std::string_view::npos) return false;
  out += to[k];
  return true;
}

bool readJsonString(JsonScan& s, std::string& out) {
  out.clear();
  if (!take(s, '"')) return false;
  while (s.at < s.text.size()) {
    const char c = s.text[s.at++];
    if (c == '"') return true;
    // A raw control character is not allowed inside a JSON string and must come as an escape.
    if (static_cast<unsigned char>(c) < 0x20) return false;
    if (c != '\\')
      out += c;
    else if (!readEscape(s, out))
      return false;
  }
  return false;
}

bool isNumberChar(char c) {
  return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// A string, a number's text or null (none).
bool readJsonValue(JsonScan& s, std::optional<std::string>& value) {
  skipSpace(s);
  if (s.at < s.text.size() && s.text[s.at] == '"') {
    value.emplace();
    return readJsonString(s, *value);
  }
  if (s.text.substr(s.at, 4) == "null") {
    s.at += 4;
    value.reset();
    return true;
  }
  const std::size_t first = s.at;
  while (s.at < s.text.size() && isNumberChar(s.text[s.at])) ++s.at;
  const std::string_view number = s.text.substr(first, s.at - first);
  double parsed = 0.0;
  // The parse only checks the number; its text is what is kept, so 0.10 stays 0.10. The whole text
  // must be used up, which refuses 1-2, and a value out of double's range, such as 1e999, is
  // refused too. Words such as true leave number empty and fail as well.
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), parsed);
  if (number.empty() || error != std::errc() || end != number.data() + number.size()) return false;
  value = std::string(number);
  return true;
}

bool atEnd(JsonScan& s) {
  skipSpace(s);
  return s.at == s.text.size();
}

bool readStringList(JsonScan& s, std::vector<std::string>& texts) {
  texts.clear();
  if (!take(s, '[')) return false;
  if (take(s, ']')) return true;
  // A comma must be followed by another string, so a list with a comma before its closing bracket
  // is refused.
  do {
    texts.emplace_back();
    if (!readJsonString(s, texts.back())) return false;
  } while (take(s, ','));
  return take(s, ']');
}

// {"name":"value",...}
bool readSettingsObject(JsonScan& s, SettingList& settings) {
  settings.clear();
  if (!take(s, '{')) return false;
  if (take(s, '}')) return true;
  do {
    Setting setting;
    if (!readJsonString(s, setting.name) || !take(s, ':') || !readJsonString(s, setting.value))
      return false;
    // Order is kept and a repeated name is not refused here.
    settings.push_back(std::move(setting));
  } while (take(s, ','));
  return take(s, '}');
}

void appendSettingsObject(std::string& out, const SettingList& settings) {
  out += '{';
  for (std::size_t k = 0; k < settings.size(); ++k) {
    if (k > 0) out += ',';
    appendJsonString(out, settings[k].name);
    out += ':';
    appendJsonString(out, settings[k].value);
  }
  out += '}';
}

// {"columns":[...]} or {"columns":[...],"settings":{...}}
bool readColumnsHeader(std::string_view line, std::vector<std::string>& columns,
                       SettingList* settings) {
  JsonScan s{line};
  std::string key;
  if (!take(s, '{') || !readJsonString(s, key) || key != "columns" || !take(s, ':') ||
      !readStringList(s, columns))
    return false;
  SettingList read;
  // Settings are parsed even when the caller passes no place for them, so a damaged settings part
  // still fails the header.
  if (take(s, ',') && (!readJsonString(s, key) || key != "settings" || !take(s, ':') ||
                       !readSettingsObject(s, read)))
    return false;
  // A header without settings empties the caller's list. This happens before the closing brace is
  // checked, so the list counts only when the result is true.
  if (settings) *settings = std::move(read);
  return take(s, '}') && atEnd(s);
}

const std::string_view settingsPrefix = "# {\"settings\":";

int columnOf(const std::vector<std::string>& columns, const std::string& key) {
  const auto at = std::find(columns.begin(), columns.end(), key);
  return at == columns.end() ? -1 : static_cast<int>(at - columns.begin());
}

std::string parseJsonRecord(std::string_view line, const std::vector<std::string>& columns,
                            RecordValues& values) {
  JsonScan s{line};
  values.assign(columns.size(), std::nullopt);
  // Tells a key given as null from a key not given, since both leave the value empty. Keys may
  // come in any order, but each column must appear exactly once.
  std::vector<char> seen(columns.size(), 0);
  if (!take(s, '{')) return "not a JSON object";
  std::string key;
  if (!take(s, '}')) {
    do {
      if (!readJsonString(s, key) || !take(s, ':')) return "not a JSON object of strings";
      const int c = columnOf(columns, key);
      if (c < 0 || seen[c]) return "key \"" + key + (c < 0 ? "\" is no column" : "\" twice");
      seen[c] = 1;
      if (!readJsonValue(s, values[c])) return "the value of \"" + key + "\" is not readable";
    } while (take(s, ','));
    if (!take(s, '}')) return "the object does not close";
  }
  if (!atEnd(s)) return "text after the object";
  if (std::find(seen.begin(), seen.end(), 0) != seen.end()) return "keys are missing";
  return {};
}

}  // namespace

// For columns a and b and a setting x of 1, CSV gets the line # {"settings":{"x":"1"}} and then
// a,b, while JSON Lines gets the single line {"columns":["a","b"],"settings":{"x":"1"}}. Without
// settings neither form mentions them.
std::string headerText(Format format, const std::vector<std::string>& columns,
                       const SettingList& settings) {
  if (format == Format::csv) {
    std::string text;
    if (!settings.empty()) {
      text.append(settingsPrefix);
      appendSettingsObject(text, settings);
      text += "}\n";
    }
    return text + csvLine(columns);
  }
  std::string line = "{\"columns\":[";
  for (std::size_t c = 0; c < columns.size(); ++c) {
    if (c > 0) line += ',';
    appendJsonString(line, columns[c]);
  }
  line += ']';
  if (!settings.empty()) {
    line += ",\"settings\":";
    appendSettingsObject(line, settings);
  }
  return line + "}\n";
}

std::string headerLine(Format format, const std::vector<std::string>& columns) {
  return headerText(format, columns, {});
}

std::size_t recordEnd(Format format, std::string_view text, std::size_t at) {
  if (format == Format::jsonl) return text.find('\n', at);
  // In a CSV record a newline inside quotes belongs to the field. A doubled quote flips the flag
  // twice and changes nothing, but at must be the start of a record, or inside and outside are
  // swapped. npos means that no complete record is there.
  bool quoted = false;
  for (; at < text.size(); ++at) {
    if (text[at] == '"') quoted = !quoted;
    if (text[at] == '\n' && !quoted) return at;
  }
  return std::string_view::npos;
}

// Looks at the first character only, so a damaged settings line is still recognised as one and
// then fails in parseSettingsLine.
bool isSettingsLine(std::string_view line) { return line.substr(0, 1) == "#"; }

bool parseSettingsLine(std::string_view line, SettingList& settings) {
  if (line.substr(0, settingsPrefix.size()) != settingsPrefix) return false;
  // The prefix must match character for character; scanning starts behind it, at the inner object,
  // and the last brace taken closes the outer one.
  JsonScan s{line, settingsPrefix.size()};
  return readSettingsObject(s, settings) && take(s, '}') && atEnd(s);
}

// Fields are matched to columns by position. The JSON form reads columns[c] for each field, so
// there must be at least as many columns as fields; the CSV form does not use the names.
std::string recordLine(Format format, const std::vector<std::string>& columns,
                       const std::vector<Field>& fields) {
  if (format == Format::csv) {
    std::vector<std::string> texts;
    for (const Field& field : fields) texts.push_back(field.text);
    return csvLine(texts);
  }
  std::string line = "{";
  for (std::size_t c = 0; c < fields.size(); ++c) {
    if (c > 0) line += ',';
    appendJsonString(line, columns[c]);
    line += ':';
    appendJsonValue(line, fields[c]);
  }
  return line + "}\n";
}

bool parseHeaderLine(std::string_view line, Format& format, std::vector<std::string>& columns,
                     SettingList* settings) {
  // The first character decides the format, so a JSON header must start with its brace, without
  // blanks before it.
  if (!line.empty() && line[0] == '{') {
    format = Format::jsonl;
    return readColumnsHeader(line, columns, settings);
  }
  format = Format::csv;
  // splitCsv accepts an empty line as one empty field, hence the extra test. settings is left
  // untouched for CSV, where they stand on a line of their own.
  return splitCsv(line, columns) && !line.empty();
}

std::string parseRecordLine(Format format, std::string_view line,
                            const std::vector<std::string>& columns, RecordValues& values) {
  if (format == Format::jsonl) return parseJsonRecord(line, columns, values);
  std::vector<std::string> fields;
  if (!splitCsv(line, fields)) return "a quote out of place";
  if (fields.size() != columns.size())
    return std::to_string(fields.size()) + " fields where the header has " +
           std::to_string(columns.size());
  values.assign(columns.size(), std::nullopt);
  // An empty field, quoted or not, means no value: a,,c gives a, none, c. In the JSON form an
  // empty string and null stay distinct.
  for (std::size_t c = 0; c < fields.size(); ++c)
    if (!fields[c].empty()) values[c] = std::move(fields[c]);
  return {};
}

}  // namespace srcpsp
