/*
 * Parses the text in a single forward pass: the header fixes the counts, each activity's row is
 * appended to the project's shared vectors, and the successor offsets are summed at the end. Every
 * reading step returns false once it has recorded an error and its caller stops at once, so the
 * error reported is the first one met. The rows must be read in index order, since position in the
 * vectors is what ties a value to its activity.
 */
#include "project/project_reader.h"

#include <algorithm>
#include <string>

#include "project/number_text.h"

namespace srcpsp {
namespace {

// The scan position. text is only a view, so the characters must outlive the scanner.
struct Scanner {
  std::string_view text;
  std::size_t at = 0;
  int line = 1;
};

// The next whitespace-separated token; empty at the end of the text.
std::string_view nextToken(Scanner& scan) {
  while (scan.at < scan.text.size() && isBlank(scan.text[scan.at])) {
    // Newlines are counted while skipping ahead to a token, so line is that of the token just
    // returned, which is the one an error names.
    if (scan.text[scan.at] == '\n') ++scan.line;
    ++scan.at;
  }
  const std::size_t first = scan.at;
  while (scan.at < scan.text.size() && !isBlank(scan.text[scan.at])) ++scan.at;
  return scan.text.substr(first, scan.at - first);
}

struct Reader {
  Scanner scan;
  std::optional<ReadError> error;
};

void fail(Reader& reader, std::string_view token, const std::string& expected) {
  std::string what = "expected " + expected;
  if (token.empty()) {
    what += ", but the file ends";
  } else {
    what += ", found " + quotedToken(token);
  }
  reader.error = ReadError{reader.scan.line, what};
}

bool readWhole(Reader& reader, int low, int high, const std::string& field, int& value) {
  const std::string_view token = nextToken(reader.scan);
  const std::string expected =
      field + " (a whole number from " + std::to_string(low) + " to " + std::to_string(high) + ")";
  // The range is tested only after a valid conversion. A number outside it has already been stored
  // in value, so callers must look at the result before using value.
  if (parseWholeNumber(token, value) != NumberText::valid || value < low || value > high) {
    fail(reader, token, expected);
    return false;
  }
  return true;
}

bool readDecimal(Reader& reader, const std::string& field, double& value) {
  const std::string_view token = nextToken(reader.scan);
  if (parseDecimalNumber(token, value) != NumberText::valid) {
    fail(reader, token, field + " (a number)");
    return false;
  }
  return true;
}

std::string activityName(int activity) { return "activity " + std::to_string(activity); }

// Keeps the first place of every successor named more than once.
void dropRepeatedSuccessors(std::vector<int>& list, std::size_t first) {
  // The list is shared by all activities; only the part from first on belongs to the current one.
  std::vector<int> sorted(list.begin() + first, list.end());
  std::sort(sorted.begin(), sorted.end());
  if (std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end()) return;
  std::vector<char> kept(sorted.size(), 0);
  std::size_t out = first;
  for (std::size_t k = first; k < list.size(); ++k) {
    // lower_bound takes every copy of a value to the same index, so one flag serves them all. For
    // 4 2 4 the sorted copy is 2 4 4, both 4s map to index 1, and the list becomes 4 2. Writing in
    // place works because out never passes k.
    const auto at = std::lower_bound(sorted.begin(), sorted.end(), list[k]) - sorted.begin();
    if (kept[at]) continue;
    kept[at] = 1;
    list[out++] = list[k];
  }
  list.resize(out);
}

bool readActivity(Reader& reader, Project& project, int activity) {
  const int n = project.activityCount;
  const std::string name = activityName(activity);
  double value = 0.0;
  if (!readDecimal(reader, "the duration of " + name, value)) return false;
  project.duration.push_back(value);
  for (int k = 0; k < project.resourceCount; ++k) {
    if (!readDecimal(reader, "the requirement of " + name + " for resource " + std::to_string(k),
                     value))
      return false;
    project.requirement.push_back(value);
  }
  int count = 0;
  if (!readWhole(reader, 0, n, "the successor count of " + name, count)) return false;
  const std::size_t first = project.successorList.size();
  for (int s = 0; s < count; ++s) {
    int successor = 0;
    if (!readWhole(reader, 1, n, "successor " + std::to_string(s + 1) + " of " + name, successor))
      return false;
    project.successorList.push_back(successor - 1);
  }
  dropRepeatedSuccessors(project.successorList, first);
  // Counted after the repeats are gone, so it can be less than the count in the file; the offsets
  // are built from this one.
  project.successorCount.push_back(static_cast<int>(project.successorList.size() - first));
  return true;
}

bool readHeader(Reader& reader, Project& project) {
  if (!readWhole(reader, 2, maxActivities, "the activity count", project.activityCount))
    return false;
  if (!readWhole(reader, 0, maxResources, "the resource count", project.resourceCount))
    return false;
  // Values are appended as they are read, so a large declared count takes no memory until tokens
  // bear it out.
  for (int k = 0; k < project.resourceCount; ++k) {
    double value = 0.0;
    if (!readDecimal(reader, "the availability of resource " + std::to_string(k), value))
      return false;
    project.availability.push_back(value);
  }
  return true;
}

// Running sums of the counts: 2, 0, 3 give starts 0, 2, 2, 5, the last being the length of
// successorList.
void finishSuccessorStarts(Project& project) {
  project.successorStart.assign(project.activityCount + 1, 0);
  for (int i = 0; i < project.activityCount; ++i)
    project.successorStart[i + 1] = project.successorStart[i] + project.successorCount[i];
}

}  // namespace

ProjectReading readProject(std::string_view text) {
  Reader reader{Scanner{text}, std::nullopt};
  ProjectReading reading;
  Project& project = reading.project;
  bool complete = readHeader(reader, project);
  for (int i = 0; complete && i < project.activityCount; ++i)
    complete = readActivity(reader, project, i);
  // Needs a count for every activity, which only a complete reading has.
  if (complete) finishSuccessorStarts(project);
  reading.error = reader.error;
  return reading;
}

}  // namespace srcpsp
