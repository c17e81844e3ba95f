#pragma once

#include <cstdint>
#include <string>

namespace srcpsp {

// The programs' own files (result files, traces, merged files, figure data,
// policy files) are regular files. A symbolic link is followed: the file it
// names is the one read or written, and a whole-file write replaces that
// file in its own folder, leaving the link in place. Devices, FIFOs, sockets
// and links to nothing are refused, so that no read blocks or runs without
// end and no write replaces a special file.

// path with its symbolic links followed, in target; the file there must be a
// regular file or absent (exists tells which). Returns why it cannot be
// used ("path: is a folder, not a file"), or an empty string.
std::string outputTarget(const std::string& path, std::string& target, bool& exists);

// Opens path for reading without blocking on a FIFO: a file descriptor of a
// regular file, or -1 with why in problem ("path: cannot be read: why").
int openRegularForReading(const std::string& path, std::string& problem);

// The whole text of a regular file of at most maxBytes: an empty string, or
// why it cannot be read.
std::string readRegularFile(const std::string& path, std::uint64_t maxBytes, std::string& text);

// The rest of an open file appended to text; false on a read error or past
// maxBytes in all (errno set, EFBIG for the size).
bool readRest(int fd, std::string& text, std::uint64_t maxBytes);

// "path: what: the system's reason" (strerror of errno).
std::string systemProblem(const std::string& path, const char* what);

}  // namespace srcpsp
