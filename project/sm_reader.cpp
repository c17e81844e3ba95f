/*
 * Turns the text of a project file into a Project in one forward pass. An SmReader cursor hands
 * out lines and counts them, and Fields splits each row from the left. A reader that meets bad
 * input stores the error and returns false, and its callers hand that false straight up, so
 * parsing ends at the first error. The order of calls matters: the header yields the job and
 * resource counts, which then bound the loops and number ranges of the later sections. Rows are
 * appended in file order, so a job's position in the arrays is its index.
 */
#include "project/sm_reader.h"

#include <limits>
#include <string>
#include <vector>

#include "project/number_text.h"

namespace srcpsp {
namespace {

constexpr std::string_view precedenceTitle = "PRECEDENCE RELATIONS:";
constexpr std::string_view requestsTitle = "REQUESTS/DURATIONS:";
constexpr std::string_view availabilityTitle = "RESOURCEAVAILABILITIES:";
// Doubles as the mark for "no upper limit": wholeNumberText leaves the upper end out of the
// message when a range reaches it.
constexpr int largestQuantity = std::numeric_limits<int>::max();

// '\n' is absent because nextLine already cuts there. '\r' counts as a blank, so lines ended by
// "\r\n" read the same as lines ended by "\n".
bool isBlankInLine(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// The result is a view into the same characters, not a copy. A line of blanks gives an empty view,
// so callers must know it is not empty before they use front().
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isBlankInLine(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlankInLine(text.back())) text.remove_suffix(1);
  return text;
}

// The whitespace-separated fields of one line, taken from the left.
struct Fields {
  std::string_view rest;
};

// Takes the next token and moves fields.rest past it: "  3 1" gives "3" and leaves " 1". An empty
// result means the line has no more tokens, and further calls keep returning empty.
std::string_view nextField(Fields& fields) {
  std::string_view& rest = fields.rest;
  while (!rest.empty() && isBlankInLine(rest.front())) rest.remove_prefix(1);
  std::size_t length = 0;
  while (length < rest.size() && !isBlankInLine(rest[length])) ++length;
  const std::string_view field = rest.substr(0, length);
  rest.remove_prefix(length);
  return field;
}

// Works on its own Fields, so the caller's line is left as it was; used to quote the offending
// token in messages.
std::string_view firstField(std::string_view line) {
  Fields fields{line};
  return nextField(fields);
}

// The cursor over the whole text. It holds only a view, as do the lines and fields cut from it, so
// the caller's text must outlive the reading.
struct SmReader {
  std::string_view text;
  // Offset of the first character not yet taken. It can be one past the size, after a last line
  // without a line end.
  std::size_t at = 0;
  int line = 0;  // the line taken last, from 1
  // Set by the fail functions just before they return false; readSmProject hands it on as the
  // result of the reading.
  std::optional<ReadError> error;
};

// The next line without its line end; false at the end of the text.
bool nextLine(SmReader& reader, std::string_view& line) {
  // Must be >=, not ==, because of that offset one past the size. A text ending in '\n' yields no
  // extra empty line, since the offset then equals the size.
  if (reader.at >= reader.text.size()) return false;
  std::size_t end = reader.text.find('\n', reader.at);
  if (end == std::string_view::npos) end = reader.text.size();
  line = reader.text.substr(reader.at, end - reader.at);
  reader.at = end + 1;
  ++reader.line;
  return true;
}

// Returns false in every case so that a caller can report and leave in one return statement. The
// error names the line taken last, so call it before taking another line.
bool fail(SmReader& reader, const std::string& what) {
  reader.error = ReadError{reader.line, what};
  return false;
}

// Names the line after the last one, where the expected text would have stood: if the file has 40
// lines, the error says 41.
bool failAtEnd(SmReader& reader, const std::string& expected) {
  reader.error = ReadError{reader.line + 1, "expected " + expected + ", but the file ends"};
  return false;
}

// An empty token is how nextField reports the end of a line, so it is worded as such instead of
// being quoted.
bool failFound(SmReader& reader, const std::string& expected, std::string_view token) {
  return fail(reader,
              "expected " + expected +
                  (token.empty() ? ", but the line ends" : ", found " + quotedToken(token)));
}

// The next line that holds more than blanks.
bool takeLine(SmReader& reader, std::string_view& line, const std::string& expected) {
  while (nextLine(reader, line))
    if (!trimmed(line).empty()) return true;
  // Skipped blank lines were counted too, so the reported line lies after any trailing blank
  // lines.
  return failAtEnd(reader, expected);
}

bool takeFields(SmReader& reader, Fields& fields, const std::string& expected) {
  std::string_view line;
  if (!takeLine(reader, line, expected)) return false;
  // Safe to keep after the local line is gone: the view points into reader.text, not into the
  // local variable.
  fields.rest = line;
  return true;
}

std::string wholeNumberText(int low, int high) {
  if (high == largestQuantity) return "a whole number, at least " + std::to_string(low);
  return "a whole number from " + std::to_string(low) + " to " + std::to_string(high);
}

// Both bounds are inclusive. Use value only after a true result. On failure the message shows the
// accepted range next to the field's name, followed by the token found.
bool readWhole(SmReader& reader, Fields& fields, int low, int high, const std::string& field,
               int& value) {
  const std::string_view token = nextField(fields);
  if (parseWholeNumber(token, value) == NumberText::valid && value >= low && value <= high)
    return true;
  return failFound(reader, field + " (" + wholeNumberText(low, high) + ")", token);
}

// For numbers known in advance, such as the job number that opens a row. The parsed number is
// compared and dropped, and field must itself name the expected number, as the message adds no
// range.
bool readExactly(SmReader& reader, Fields& fields, int expected, const std::string& field) {
  const std::string_view token = nextField(fields);
  int value = 0;
  if (parseWholeNumber(token, value) == NumberText::valid && value == expected) return true;
  return failFound(reader, field, token);
}

// True when only blanks remain. It catches rows with more values than their counts announce, which
// would otherwise be dropped silently.
bool expectLineEnd(SmReader& reader, Fields& fields, const std::string& what) {
  const std::string_view token = nextField(fields);
  return token.empty() ||
         fail(reader, "expected the end of " + what + ", found " + quotedToken(token));
}

// Activities are numbered from 0 in the project and from 1 in the file, so activity 0 is "job 1".
std::string jobName(int activity) { return "job " + std::to_string(activity + 1); }

std::string jobNumberText(const Project& project, int activity) {
  return "job number " + std::to_string(activity + 1) + " of " +
         std::to_string(project.activityCount) + " (the jobs count)";
}

// The counts the header gives; -1 until its line is read.
struct SmHeader {
  int jobs = -1;
  int renewable = -1;
  int nonrenewable = -1;
  int doublyConstrained = -1;
};

// One recognized header line. The table drives both the reading of the counts and the check that
// none is missing, so a new count needs only a row here and a member in SmHeader.
struct HeaderKey {
  std::string_view key;    // the text before the colon
  std::string_view count;  // what the number after the colon counts
  int low;
  int high;
  std::string_view refusedKind;  // set: resources of a kind that does not convert
  // The SmHeader member that receives the number, reached as header.*known->field.
  int SmHeader::*field;
};

// Keys are compared exactly once outer blanks are trimmed, so the blank before the closing
// parenthesis is part of the first key. The jobs count starts at 2 because it includes the
// supersource and the sink.
constexpr HeaderKey headerKeys[] = {
    {"jobs (incl. supersource/sink )", "the jobs count", 2, maxActivities, "", &SmHeader::jobs},
    {"- renewable", "the renewable resource count", 0, maxResources, "", &SmHeader::renewable},
    {"- nonrenewable", "the nonrenewable resource count", 0, maxResources, "nonrenewable",
     &SmHeader::nonrenewable},
    {"- doubly constrained", "the doubly constrained resource count", 0, maxResources,
     "doubly constrained", &SmHeader::doublyConstrained},
};

// Null means an unknown key, which the header permits. The pointer refers to the constant table
// and stays valid.
const HeaderKey* findHeaderKey(std::string_view key) {
  for (const HeaderKey& known : headerKeys)
    if (known.key == key) return &known;
  return nullptr;
}

// A "key : count" line; lines with other keys, or none, carry nothing converted.
bool readHeaderLine(SmReader& reader, std::string_view line, SmHeader& header) {
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return true;
  const HeaderKey* known = findHeaderKey(trimmed(line.substr(0, colon)));
  if (known == nullptr) return true;
  // Only the first token after the colon is read and the rest of the line is ignored, so ":  4
  // R" gives 4.
  Fields fields{line.substr(colon + 1)};
  // Bound to the header member itself, so the number is stored as it is read; if a key comes
  // twice, the later count stands.
  int& value = header.*known->field;
  if (!readWhole(reader, fields, known->low, known->high, std::string(known->count), value))
    return false;
  // A refused kind may still be listed with a count of 0, as its line is required by
  // checkHeaderComplete.
  if (known->refusedKind.empty() || value == 0) return true;
  return fail(reader, "refused: the project has " + std::to_string(value) + " " +
                          std::string(known->refusedKind) +
                          (value == 1 ? " resource" : " resources") +
                          "; only renewable resources convert");
}

// Runs when the precedence title is reached. A negative member is one whose line never came, since
// the ranges in headerKeys start at 0 or above. The error therefore names the title's line.
bool checkHeaderComplete(SmReader& reader, const SmHeader& header) {
  for (const HeaderKey& known : headerKeys)
    if (header.*known.field < 0)
      return fail(reader, "expected the header line \"" + std::string(known.key) +
                              ": <number>\" before \"" + std::string(precedenceTitle) + "\"");
  return true;
}

// Everything up to the precedence relations: free text and the counts.
bool readHeader(SmReader& reader, SmHeader& header) {
  std::string_view line;
  while (nextLine(reader, line)) {
    // Tested before the line is read as a header line: the title has a colon too, so
    // readHeaderLine would take it for an unknown key and pass over it.
    if (trimmed(line) == precedenceTitle) return checkHeaderComplete(reader, header);
    if (!readHeaderLine(reader, line, header)) return false;
  }
  return failAtEnd(reader, "the section \"" + std::string(precedenceTitle) + "\"");
}

std::string sectionName(std::string_view title) {
  return "the section \"" + std::string(title) + "\"";
}

// Skips the lines of stars between sections, then expects the title.
bool findSection(SmReader& reader, std::string_view title) {
  std::string_view line;
  do {
    // takeLine returns only lines with some text, which makes the front() in the loop condition
    // valid.
    if (!takeLine(reader, line, sectionName(title))) return false;
  } while (trimmed(line).front() == '*');
  if (trimmed(line) == title) return true;
  return failFound(reader, sectionName(title), firstField(line));
}

// A section ends where a line of stars follows its last job row.
bool expectSectionEnd(SmReader& reader, std::string_view title, int jobs) {
  // Takes the line of stars as well. This is where a jobs count that is too small shows up: with a
  // count of 30 and 32 rows, the row of job 31 stands where the stars should be, so the message
  // mentions the count.
  const std::string expected = "a line of stars after the " + std::to_string(jobs) +
                               " job rows of \"" + std::string(title) + "\" (the jobs count)";
  std::string_view line;
  if (!takeLine(reader, line, expected)) return false;
  return trimmed(line).front() == '*' || failFound(reader, expected, firstField(line));
}

// For column titles: some line with text must be there, but its words are not checked.
bool skipLine(SmReader& reader, const std::string& expected) {
  std::string_view line;
  return takeLine(reader, line, expected);
}

// "jobnr. #modes #successors successors": one mode, then the successor list.
// listedBy[s] is the last job that named s, so a repeated successor is kept once.
bool readPrecedenceRow(SmReader& reader, Project& project, int job, std::vector<int>& listedBy) {
  const int n = project.activityCount;
  const std::string name = jobName(job);
  Fields fields;
  int modes = 0, count = 0;
  if (!takeFields(reader, fields, "the precedence row of " + name)) return false;
  // Rows must come in job order without gaps, because the arrays below are filled by push_back and
  // a job's entries are found by its position.
  if (!readExactly(reader, fields, job + 1, jobNumberText(project, job))) return false;
  if (!readWhole(reader, fields, 1, largestQuantity, "the mode count of " + name, modes))
    return false;
  if (modes != 1)
    return fail(reader, "refused: " + name + " has " + std::to_string(modes) +
                            " modes; only single-mode projects convert");
  if (!readWhole(reader, fields, 0, n, "the successor count of " + name, count)) return false;
  const std::size_t first = project.successorList.size();
  // The job's successors begin at this index of successorList. It is recorded before any is added,
  // so a job without successors gets the start of the next job's list.
  project.successorStart.push_back(static_cast<int>(first));
  for (int s = 0; s < count; ++s) {
    int successor = 0;
    if (!readWhole(reader, fields, 1, n, "successor " + std::to_string(s + 1) + " of " + name,
                   successor))
      return false;
    // The row of job 1 with "1 3 2 2 4" has a count of 3 and names 2 twice: the list gets 1 and 3,
    // and the count stored is 2. Marks left by earlier jobs differ from this job's index, so
    // listedBy needs no clearing between rows.
    if (listedBy[successor - 1] == job) continue;
    listedBy[successor - 1] = job;
    project.successorList.push_back(successor - 1);
  }
  // The number kept after repeats are dropped, which can be below the count in the file.
  project.successorCount.push_back(static_cast<int>(project.successorList.size() - first));
  const std::string listed =
      "the successors of " + name + " (its successor count is " + std::to_string(count) + ")";
  return expectLineEnd(reader, fields, listed);
}

bool readPrecedences(SmReader& reader, Project& project) {
  if (!skipLine(reader, "the column titles of \"" + std::string(precedenceTitle) + "\""))
    return false;
  // -1 is no job's index, so at the start no successor counts as listed.
  std::vector<int> listedBy(project.activityCount, -1);  // [0, n)
  for (int job = 0; job < project.activityCount; ++job)
    if (!readPrecedenceRow(reader, project, job, listedBy)) return false;
  // A closing entry after the last job: successorStart holds n + 1 values, and job j's successors
  // lie from successorStart[j] up to, but not including, successorStart[j + 1].
  project.successorStart.push_back(static_cast<int>(project.successorList.size()));
  return expectSectionEnd(reader, precedenceTitle, project.activityCount);
}

std::string resourceCountNote(const Project& project) {
  return "(the project has " + std::to_string(project.resourceCount) + " renewable resources)";
}

// "jobnr. mode duration R 1 .. R K", mode 1 only.
bool readRequestRow(SmReader& reader, Project& project, int job) {
  const std::string name = jobName(job);
  Fields fields;
  int value = 0;
  if (!takeFields(reader, fields, "the request row of " + name)) return false;
  if (!readExactly(reader, fields, job + 1, jobNumberText(project, job))) return false;
  // The precedence section has already refused jobs with more modes, so each job has this single
  // row.
  if (!readExactly(reader, fields, 1, "mode 1 of " + name)) return false;
  if (!readWhole(reader, fields, 0, largestQuantity, "the duration of " + name, value))
    return false;
  project.duration.push_back(value);
  for (int k = 0; k < project.resourceCount; ++k) {
    const std::string field = "the request of " + name + " for resource " + std::to_string(k + 1);
    if (!readWhole(reader, fields, 0, largestQuantity, field, value)) return false;
    // Requests lie row after row in one flat array: the request of job j for resource k, both from
    // 0, is at j * resourceCount + k.
    project.requirement.push_back(value);
  }
  return expectLineEnd(reader, fields,
                       "the requests of " + name + " " + resourceCountNote(project));
}

bool readRequests(SmReader& reader, Project& project) {
  if (!findSection(reader, requestsTitle)) return false;
  if (!skipLine(reader, "the column titles of \"" + std::string(requestsTitle) + "\""))
    return false;
  std::string_view line;
  if (!takeLine(reader, line, "a line of dashes under the column titles")) return false;
  if (trimmed(line).front() != '-')
    return failFound(reader, "a line of dashes under the column titles", firstField(line));
  for (int job = 0; job < project.activityCount; ++job)
    if (!readRequestRow(reader, project, job)) return false;
  return expectSectionEnd(reader, requestsTitle, project.activityCount);
}

bool readAvailabilities(SmReader& reader, Project& project) {
  if (!findSection(reader, availabilityTitle)) return false;
  if (!skipLine(reader, "the column titles of \"" + std::string(availabilityTitle) + "\""))
    return false;
  Fields fields;
  if (!takeFields(reader, fields, "the resource availabilities")) return false;
  for (int k = 0; k < project.resourceCount; ++k) {
    int value = 0;
    if (!readWhole(reader, fields, 0, largestQuantity,
                   "the availability of resource " + std::to_string(k + 1), value))
      return false;
    project.availability.push_back(value);
  }
  return expectLineEnd(reader, fields, "the availabilities " + resourceCountNote(project));
}

bool readSections(SmReader& reader, Project& project) {
  SmHeader header;
  if (!readHeader(reader, header)) return false;
  // Both counts must be in the project before the sections are read, as their readers loop up to
  // them. The && chain then stops at the first section that fails.
  project.activityCount = header.jobs;
  project.resourceCount = header.renewable;
  return readPrecedences(reader, project) && readRequests(reader, project) &&
         readAvailabilities(reader, project);
}

}  // namespace

ProjectReading readSmProject(std::string_view text) {
  SmReader reader{text, 0, 0, std::nullopt};
  ProjectReading reading;
  // The result is not needed here, because a failure has left its error in the reader. The project
  // then holds whatever was read before the error, so callers must look at error before using it.
  readSections(reader, reading.project);
  reading.error = reader.error;
  return reading;
}

}  // namespace srcpsp
