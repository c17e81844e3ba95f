#include "experiment/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace srcpsp {
namespace {

// The process that holds a flock on the file, from /proc/locks; 0 where not
// known. Its lines read "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF".
long lockHolder(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return 0;
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    char kind[16] = {};
    long pid = 0;
    unsigned major = 0, minor = 0;
    unsigned long long inode = 0;
    if (std::sscanf(line.c_str(), "%*d: %15s %*s %*s %ld %x:%x:%llu", kind, &pid, &major, &minor,
                    &inode) == 5 &&
        std::strcmp(kind, "FLOCK") == 0 && inode == info.st_ino && major == ::major(info.st_dev) &&
        minor == ::minor(info.st_dev) && pid != ::getpid())
      return pid;
  }
  return 0;
}

}  // namespace

std::string lockForWriting(int fd, const std::string& path) {
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return {};  // a file system without locks: go on unlocked
    const long holder = lockHolder(fd);
    return path + ": another run is writing it" +
           (holder > 0 ? " (process " + std::to_string(holder) + ")" : std::string()) +
           "; wait for it to end, or choose another file";
  }
  return {};
}

std::string lockedByAnother(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {};
  std::string problem = lockForWriting(fd, path);
  ::close(fd);
  return problem;
}

}  // namespace srcpsp
