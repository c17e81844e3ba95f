#pragma once

#include <string>

namespace srcpsp {

// Largest project file read; benchmark files are a few kilobytes.
inline constexpr long long maxProjectFileBytes = 1LL << 30;

enum class FileLoad { loaded, cannotOpen, tooLarge, readFailed };

// Reads a whole regular file. Anything else (a missing file, a folder, a FIFO
// that would block) counts as a file that cannot be opened.
FileLoad loadProjectText(const std::string& path, std::string& text);

}  // namespace srcpsp
