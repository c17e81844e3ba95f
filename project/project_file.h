#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "project/project.h"
#include "project/project_reader.h"

namespace srcpsp {

// Largest project file read; benchmark files are a few kilobytes.
inline constexpr long long maxProjectFileBytes = 1LL << 30;

enum class FileLoad { loaded, cannotOpen, tooLarge, readFailed };

// Reads a whole regular file. Anything else (a missing file, a folder, a FIFO
// that would block) counts as a file that cannot be opened.
FileLoad loadProjectText(const std::string& path, std::string& text);

// UTF-8's byte-order mark, which some editors put at the start of a file;
// the readers take it as a token that is not a number.
inline bool startsWithByteOrderMark(std::string_view text) {
  return text.substr(0, 3) == "\xEF\xBB\xBF";
}
inline constexpr const char* byteOrderMarkProblem =
    "starts with a byte-order mark (the bytes EF BB BF), which no project file has; save it "
    "without one";

// A project file read and parsed, any name.
struct ProjectLoad {
  FileLoad load = FileLoad::cannotOpen;
  Project project;                 // usable when loaded and no error
  std::optional<ReadError> error;  // the file was read but breaks the layout
};

ProjectLoad loadProjectFile(const std::string& path);

inline bool usable(const ProjectLoad& load) { return load.load == FileLoad::loaded && !load.error; }

// Why the project cannot be used, in one line naming the file as shown, e.g.
//   Project file data/J30_8.RCP, line 5: expected ..., found "x".
std::string loadFailure(const ProjectLoad& load, std::string_view shownPath);

}  // namespace srcpsp
