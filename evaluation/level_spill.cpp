/*
 * Moves a level's records to and from one unnamed temporary file through a single descriptor,
 * whose offset is shared by writing and reading; hence the rewind between the two. Each operation
 * first checks that the file is open and no error is recorded, so one failure stops all later
 * work.
 */
#include "evaluation/level_spill.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace srcpsp {
namespace {

// Always false, so callers can return it directly; a later failure leaves the first message and
// number in place.
bool fail(LevelSpill& spill, const char* what, int error) {
  if (!spill.error.empty()) return false;
  spill.errorNumber = error;
  spill.error =
      "The level's spill file " + spill.name + " " + what + ": " + std::strerror(error) + ".";
  return false;
}

bool usable(const LevelSpill& spill) { return spill.fd >= 0 && spill.error.empty(); }

}  // namespace

LevelSpill::~LevelSpill() {
  if (fd >= 0) ::close(fd);
}

bool openSpill(LevelSpill& spill, const std::string& directory) {
  std::vector<char> path(directory.begin(), directory.end());
  if (path.empty() || path.back() != '/') path.push_back('/');
  // The loop leaves out the string's terminating null, added below; mkostemp then overwrites the
  // X's in this buffer.
  for (const char c : std::string("srcpsp-level-XXXXXX")) path.push_back(c);
  path.push_back('\0');
  // mkostemp opens with O_CREAT | O_EXCL: a link in the file's place is
  // refused, not followed, and another name tried.
  const int fd = ::mkostemp(path.data(), O_CLOEXEC);
  // Saved at once, since the string assignment below may change errno.
  const int error = errno;
  spill.name = path.data();
  if (fd < 0) return fail(spill, "cannot be made", error);
  spill.fd = fd;
  // The open descriptor keeps the data reachable until it is closed. If this fails, fd is already
  // set, so the destructor still closes it.
  if (::unlink(path.data()) != 0) return fail(spill, "cannot be removed", errno);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return true;
}

bool appendRecords(LevelSpill& spill, const BitWord* words, std::size_t count) {
  if (!usable(spill)) return false;
  const char* bytes = reinterpret_cast<const char*>(words);
  std::size_t left = count * sizeof(BitWord);
  while (left > 0) {
    const ssize_t written = ::write(spill.fd, bytes, left);
    if (written < 0 && errno == EINTR) continue;
    // A write of 0 bytes sets no errno, so it is reported as a full disk.
    if (written <= 0) return fail(spill, "cannot be written", written < 0 ? errno : ENOSPC);
    bytes += written;
    left -= static_cast<std::size_t>(written);
  }
  return true;
}

// Moves the offset without truncating: after a shorter level, the older tail remains, and the
// reader must ask only for what was written.
bool rewindSpill(LevelSpill& spill) {
  if (!usable(spill)) return false;
  if (::lseek(spill.fd, 0, SEEK_SET) != 0) return fail(spill, "cannot be rewound", errno);
  return true;
}

bool readRecords(LevelSpill& spill, BitWord* words, std::size_t count) {
  if (!usable(spill)) return false;
  char* bytes = reinterpret_cast<char*>(words);
  std::size_t left = count * sizeof(BitWord);
  while (left > 0) {
    const ssize_t got = ::read(spill.fd, bytes, left);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(spill, "cannot be read", errno);
    // The file ended before count words were read, which read itself does not report as an error.
    if (got == 0) return fail(spill, "cannot be read", ENODATA);
    bytes += got;
    left -= static_cast<std::size_t>(got);
  }
  return true;
}

std::string spillDirectoryProblem(const std::string& directory) {
  if (directory.empty()) return "expected a folder, found nothing";
  struct stat info {};
  if (::stat(directory.c_str(), &info) != 0) return directory + ": " + std::strerror(errno);
  if (!S_ISDIR(info.st_mode)) return directory + ": not a folder";
  LevelSpill probe;
  if (!openSpill(probe, directory))
    return directory + ": cannot make a file there: " + std::strerror(probe.errorNumber);
  return {};
}

}  // namespace srcpsp
