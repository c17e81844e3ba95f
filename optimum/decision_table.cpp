/*
 * Keeps the policy table as text, reads it back and looks up single decisions. Writer and reader
 * share the heading and the order of the lines, so a change to one must be made in the other. The
 * reader takes lines off the front of a view, stops at the first that does not match and reports
 * its number. It also checks that the entries ascend, which the binary search of the lookup
 * depends on.
 */
#include "optimum/decision_table.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ostream>

namespace srcpsp {
namespace {

constexpr std::string_view heading = "srcpsp optimal decisions 1";

// Sixteen digits with leading zeros and the closing null fill the 17 chars, so 5 becomes
// 0000000000000005.
std::string hexWord(ActivityWord w) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(w));
  return text;
}

// Cuts the first line off text and returns it without its newline. A last line with no newline is
// taken whole; empty text gives an empty line.
std::string_view nextLine(std::string_view& text) {
  const std::size_t end = text.find('\n');
  const std::string_view line = text.substr(0, end);
  text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  return line;
}

bool readWord(std::string_view& line, ActivityWord& w) {
  while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  // from_chars takes neither a sign nor a 0x prefix, and a value too large for the word is an
  // error as well.
  const auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), w, 16);
  if (ec != std::errc() || end == line.data()) return false;
  line.remove_prefix(end - line.data());
  return true;
}

bool readPrefixed(std::string_view line, std::string_view key, std::string& rest) {
  if (line.substr(0, key.size()) != key) return false;
  rest.assign(line.substr(key.size()));
  return true;
}

}  // namespace

const DecisionEntry* findDecision(const DecisionTable& table, ActivityWord finished,
                                  ActivityWord progress) {
  // The search compares only the two sets, so the 0 for started plays no part. lower_bound gives
  // the first entry not below the key, which must still be tested for equality.
  const DecisionEntry key{finished, progress, 0};
  const auto at = std::lower_bound(table.entries.begin(), table.entries.end(), key,
                                   [](const DecisionEntry& a, const DecisionEntry& b) {
                                     return a.finished != b.finished ? a.finished < b.finished
                                                                     : a.progress < b.progress;
                                   });
  return at != table.entries.end() && at->finished == finished && at->progress == progress
             ? &*at
             : nullptr;
}

void writeDecisionTable(std::ostream& out, const DecisionTable& table, std::string_view project) {
  char figures[80];
  // Seventeen significant digits let a double be read back unchanged.
  std::snprintf(figures, sizeof figures, "optimum %.17g %.17g\n", table.meanMakespan,
                table.standardDeviation);
  out << heading << "\nproject " << project << "\nactivities " << table.activityCount << "\n"
      << figures << "decisions " << table.entries.size() << "\n";
  for (const DecisionEntry& e : table.entries)
    out << hexWord(e.finished) << ' ' << hexWord(e.progress) << ' ' << hexWord(e.started) << '\n';
}

TableReading readDecisionTable(std::string_view text) {
  TableReading r;
  int lineNumber = 1;
  const auto fail = [&](const std::string& what) {
    r.error = "line " + std::to_string(lineNumber) + ": expected " + what;
    return r;
  };
  if (nextLine(text) != heading) return fail("\"" + std::string(heading) + "\"");
  std::string rest;
  // The number rises before each line is taken, so fail names the line just read. The project's
  // name is not kept.
  if (++lineNumber, !readPrefixed(nextLine(text), "project ", rest)) return fail("project NAME");
  if (++lineNumber, !readPrefixed(nextLine(text), "activities ", rest)) return fail("activities N");
  // atoi gives 0 for text that is no number, which the range check then turns away.
  r.table.activityCount = std::atoi(rest.c_str());
  if (r.table.activityCount < 2 || r.table.activityCount > mostModelActivities)
    return fail("activities from 2 to 64");
  if (++lineNumber, !readPrefixed(nextLine(text), "optimum ", rest) ||
                        std::sscanf(rest.c_str(), "%lf %lf", &r.table.meanMakespan,
                                    &r.table.standardDeviation) != 2)
    return fail("optimum MEAN SD");
  long long count = -1;
  if (++lineNumber, !readPrefixed(nextLine(text), "decisions ", rest) ||
                        std::sscanf(rest.c_str(), "%lld", &count) != 1 || count < 0)
    return fail("decisions COUNT");
  for (long long e = 0; e < count; ++e) {
    ++lineNumber;
    std::string_view line = nextLine(text);
    DecisionEntry entry;
    if (!readWord(line, entry.finished) || !readWord(line, entry.progress) ||
        !readWord(line, entry.started) || !line.empty())
      return fail("three hexadecimal sets (finished, in progress, started)");
    if (!r.table.entries.empty() && !(r.table.entries.back() < entry))
      return fail("entries in increasing order");
    r.table.entries.push_back(entry);
  }
  if (!text.empty()) return ++lineNumber, fail("the end of the table");
  return r;
}

}  // namespace srcpsp
