/*
 * Turns folders and special files away before a path is read or written. Failures travel as text,
 * an empty string meaning success. Reading goes from openRegularForReading, which checks the
 * opened descriptor, to readRest, which loops to the end of the file; readRegularFile joins the
 * two and closes the descriptor.
 */
#include "experiment/safe_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace srcpsp {
namespace {

std::string kindProblem(const std::string& path, const struct stat& info) {
  if (S_ISREG(info.st_mode)) return {};
  if (S_ISDIR(info.st_mode)) return path + ": is a folder, not a file";
  return path + ": is not a regular file (a device, FIFO or socket): refused";
}

}  // namespace

std::string systemProblem(const std::string& path, const char* what) {
  return path + ": " + what + ": " + std::strerror(errno);
}

std::string outputTarget(const std::string& path, std::string& target, bool& exists) {
  target = path;
  exists = false;
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return {};
  // lstat does not follow the link, so a second stat looks at the file it leads to; messages still
  // name the path as given.
  if (S_ISLNK(info.st_mode)) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return path + ": a symbolic link to nothing: refused";
    target = resolved;
    std::free(resolved);
    if (::stat(target.c_str(), &info) != 0) return systemProblem(path, "cannot be used");
  }
  exists = true;
  return kindProblem(path, info);
}

int openRegularForReading(const std::string& path, std::string& problem) {
  // O_NONBLOCK lets the open of a FIFO without a writer return at once; the flag is cleared once
  // fstat shows a regular file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    problem = systemProblem(path, "cannot be read");
    return -1;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    problem = systemProblem(path, "cannot be read");
  } else if (problem = kindProblem(path, info); problem.empty()) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
  }
  ::close(fd);
  return -1;
}

bool readRest(int fd, std::string& text, std::uint64_t maxBytes) {
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    text.append(buffer, static_cast<std::size_t>(got));
    // Tested after the append, so text can pass maxBytes by up to one buffer; text already there
    // counts too.
    if (text.size() > maxBytes) return errno = EFBIG, false;
  }
}

std::string readRegularFile(const std::string& path, std::uint64_t maxBytes, std::string& text) {
  text.clear();
  std::string problem;
  const int fd = openRegularForReading(path, problem);
  if (fd < 0) return problem;
  struct stat info {};
  // Spares reading a file already too large; readRest still catches one that grows meanwhile.
  if (::fstat(fd, &info) == 0 && static_cast<std::uint64_t>(info.st_size) > maxBytes)
    problem = path + ": too large (more than " + std::to_string(maxBytes) + " bytes)";
  else if (!readRest(fd, text, maxBytes))
    problem = systemProblem(path, "cannot be read");
  ::close(fd);
  return problem;
}

}  // namespace srcpsp
