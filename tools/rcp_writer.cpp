/*
 * Builds the text of one project in memory, each helper appending to the same string, so the order
 * of the calls is the order of the output.
 */
#include "tools/rcp_writer.h"

#include <charconv>

namespace srcpsp {
namespace {

// The longest double in this form takes 24 characters, so 32 suffice and the error code is not
// checked. to_chars writes no terminating zero, hence the append up to result.ptr.
void appendNumber(std::string& text, double value) {
  char digits[32];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  text.append(digits, result.ptr);
}

// At most 11 characters, as in -2147483648.
void appendNumber(std::string& text, int value) {
  char digits[16];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  text.append(digits, result.ptr);
}

// The values separated by single blanks, then the line end.
template <class Value>
void appendLine(std::string& text, const Value* values, std::size_t count) {
  for (std::size_t k = 0; k < count; ++k) {
    // The blank precedes every value but the first, so none trails; a count of 0 leaves just the
    // line end.
    if (k > 0) text += ' ';
    appendNumber(text, values[k]);
  }
  text += '\n';
}

void appendActivity(std::string& text, const Project& project, int activity) {
  appendNumber(text, project.duration[activity]);
  const double* requirement = requirementRow(project, activity);
  for (int k = 0; k < project.resourceCount; ++k) {
    text += ' ';
    appendNumber(text, requirement[k]);
  }
  text += ' ';
  appendNumber(text, project.successorCount[activity]);
  for (int successor : successorsOf(project, activity)) {
    text += ' ';
    // Stored indices start at 0: successor 4 is written as 5.
    appendNumber(text, successor + 1);
  }
  text += '\n';
}

}  // namespace

std::string pattersonText(const Project& project) {
  std::string text;
  const int counts[] = {project.activityCount, project.resourceCount};
  appendLine(text, counts, 2);
  appendLine(text, project.availability.data(), project.availability.size());
  text += '\n';
  for (int activity = 0; activity < project.activityCount; ++activity)
    appendActivity(text, project, activity);
  return text;
}

}  // namespace srcpsp
