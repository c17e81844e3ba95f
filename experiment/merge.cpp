/*
 * Joins result files into one sorted file in which a key stands once. runMerge checks the target,
 * reads the parts, holds each against the first one that has a header, and lets mergeRows sort the
 * rows and drop repeats. Writing comes last, so a conflict found on the way leaves an existing
 * output as it was. While sorting, a row is only a pointer to its file and a line number, so the
 * vector of files must not change until the lines are copied out.
 */
#include "experiment/merge.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "experiment/natural_order.h"
#include "experiment/output_file.h"
#include "experiment/safe_file.h"

namespace srcpsp {
namespace {

struct SortedRow {
  const ResultFile* file = nullptr;
  int line = 0;
};

const RowKey& keyOf(const SortedRow& row) { return row.file->keys[row.line]; }

// Empty first, then by value; a text that is no number after the numbers.
int compareNumbers(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : a.empty() ? -1 : 1;
  double x = 0.0, y = 0.0;
  const bool readA = std::from_chars(a.data(), a.data() + a.size(), x).ec == std::errc();
  const bool readB = std::from_chars(b.data(), b.data() + b.size(), y).ec == std::errc();
  if (readA != readB) return readA ? -1 : 1;
  // Equal values fall back to their text, so 1 and 1.0 stay apart and 0 comes out only for
  // identical texts. mergeRows relies on this to find equal keys side by side.
  if (!readA || x == y) return a.compare(b);
  return x < y ? -1 : 1;
}

bool sortedBefore(const SortedRow& a, const SortedRow& b) {
  const RowKey &x = keyOf(a), &y = keyOf(b);
  if (const int order = compareNaturally(x.file, y.file)) return order < 0;
  if (const int order = compareNumbers(x.switching, y.switching)) return order < 0;
  if (const int order = compareNumbers(x.pairs, y.pairs)) return order < 0;
  return compareNumbers(x.policy, y.policy) < 0;
}

// The values of a row but its *_seconds columns.
RecordValues withoutSeconds(const ResultFile& file, int line) {
  RecordValues values;
  std::string_view text = file.lines[line];
  // Stored lines still end in their line break, which is why writeMerged can append them as they
  // are. It is taken off before parsing, so a line must not be empty.
  text.remove_suffix(1);
  parseRecordLine(file.format, text, file.columns, values);
  for (std::size_t c = 0; c < file.columns.size(); ++c) {
    const std::string& name = file.columns[c];
    // The ending has 8 characters. The value is cleared, not removed, so the columns of two rows
    // still line up when compared.
    if (name.size() >= 8 && name.compare(name.size() - 8, 8, "_seconds") == 0) values[c].reset();
  }
  return values;
}

bool sameRow(const SortedRow& a, const SortedRow& b) {
  return withoutSeconds(*a.file, a.line) == withoutSeconds(*b.file, b.line);
}

std::string keyDescription(const RowKey& key) {
  if (key.switching.empty() && key.pairs.empty() && key.policy.empty()) return key.file;
  return key.file + " (switching " + key.switching + ", pairs " + key.pairs + ", policy " +
         key.policy + ")";
}

std::string writeMerged(const std::string& out, const std::string& header,
                        const std::vector<std::string>& lines) {
  return writeFileWhole(out, [&](const OutputFile& file) {
    // The first failed append ends the loop, and the false makes writeFileWhole drop its temporary
    // file and leave the target alone.
    bool written = appendWhole(file, header);
    for (std::size_t k = 0; written && k < lines.size(); ++k) written = appendWhole(file, lines[k]);
    return written;
  });
}

}  // namespace

std::string mergeRows(const std::vector<ResultFile>& files, std::vector<std::string>& lines) {
  std::vector<SortedRow> rows;
  for (const ResultFile& file : files)
    for (int line = 0; line < static_cast<int>(file.lines.size()); ++line)
      rows.push_back({&file, line});
  // Stable, so among rows of one key the one from the file given first leads, and its *_seconds
  // values are those kept.
  std::stable_sort(rows.begin(), rows.end(), sortedBefore);
  lines.clear();
  for (std::size_t k = 0; k < rows.size(); ++k) {
    // The neighbour may itself have been dropped: of three repeats the third is held against the
    // second, which already matched the first. On a conflict lines is left holding the rows before
    // it.
    if (k > 0 && keyOf(rows[k]) == keyOf(rows[k - 1])) {
      if (!sameRow(rows[k], rows[k - 1]))
        return "two different rows of " + keyDescription(keyOf(rows[k]));
      continue;
    }
    lines.push_back(rows[k].file->lines[rows[k].line]);
  }
  return {};
}

namespace {

// Why a part cannot join the parts before it (first), or empty.
std::string otherPart(const std::string& path, const ResultFile& file, const ResultFile& first,
                      const std::string& firstPath) {
  // Settings come before the header, so where both differ the message names the settings.
  const std::vector<std::string> differences =
      settingDifferences(file.settings, first.settings, "in " + path, "in " + firstPath);
  if (!differences.empty()) {
    std::string text = path + ": made with other settings than " + firstPath + " (";
    for (std::size_t d = 0; d < differences.size(); ++d) {
      if (d > 0) text += "; ";
      text += differences[d];
    }
    return text + ")";
  }
  if (file.format != first.format || file.columns != first.columns)
    return path + ": another header than the files before it";
  return {};
}

// OUT may be replaced: absent, or a regular file with force.
std::string mergeTarget(const std::string& out, bool force) {
  std::string target;
  bool exists = false;
  // Only the verdict is used here; writeFileWhole works out the target again when it writes.
  std::string problem = outputTarget(out, target, exists);
  if (problem.empty() && exists && !force)
    problem = out + ": the file exists; --force overwrites it";
  return problem;
}

}  // namespace

int runMerge(const std::string& out, const std::vector<std::string>& paths, bool force,
             std::ostream& err, const std::string& program) {
  if (const std::string problem = mergeTarget(out, force); !problem.empty()) {
    err << program << ": " << problem << "\n";
    return 1;
  }
  std::vector<ResultFile> files(paths.size());
  int first = -1;
  for (std::size_t f = 0; f < paths.size(); ++f) {
    std::string problem = readResultFile(paths[f], files[f]);
    // A part without a header is neither compared nor taken as first. If only the second and third
    // of three parts have one, first is 1 and just the third is compared.
    if (problem.empty() && files[f].hasHeader && first >= 0)
      problem = otherPart(paths[f], files[f], files[first], paths[first]);
    if (!problem.empty()) {
      err << program << ": " << problem << "\n";
      return 1;
    }
    // A torn line is reported but does not stop the merge.
    if (files[f].tornTail)
      err << program << ": " << paths[f] << ": a torn last line (its run was stopped) left out\n";
    if (files[f].hasHeader && first < 0) first = static_cast<int>(f);
  }
  // The output takes its header from files[first], so at least one part must have one.
  if (first < 0) {
    err << program << ": none of the files has a header: nothing to merge\n";
    return 1;
  }
  std::vector<std::string> lines;
  std::string problem = mergeRows(files, lines);
  if (problem.empty()) problem = writeMerged(out, files[first].header, lines);
  if (!problem.empty()) {
    err << program << ": " << problem << "\n";
    return 1;
  }
  return 0;
}

}  // namespace srcpsp
