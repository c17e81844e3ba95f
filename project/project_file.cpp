/*
 * Loads a project in two stages, the file's bytes and then readProject, and keeps the outcome of
 * both in one ProjectLoad that loadFailure can put into words. Type and size are checked on the
 * open descriptor rather than on the path, so the file checked is the file read.
 */
#include "project/project_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace srcpsp {
namespace {

FileLoad readAll(int fd, long long size, std::string& text) {
  text.resize(static_cast<std::size_t>(size));
  std::size_t done = 0;
  // A read may deliver fewer bytes than asked for, so each one continues at done; a signal's
  // interruption is simply retried. Bytes added after the size was taken are not read.
  while (done < text.size()) {
    const ssize_t got = ::read(fd, text.data() + done, text.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return FileLoad::readFailed;
    if (got == 0) break;  // the file shrank while being read
    done += static_cast<std::size_t>(got);
  }
  text.resize(done);
  return FileLoad::loaded;
}

}  // namespace

FileLoad loadProjectText(const std::string& path, std::string& text) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return FileLoad::cannotOpen;
  struct stat info {};
  FileLoad result = FileLoad::cannotOpen;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    result =
        info.st_size > maxProjectFileBytes ? FileLoad::tooLarge : readAll(fd, info.st_size, text);
  }
  ::close(fd);
  return result;
}

ProjectLoad loadProjectFile(const std::string& path) {
  ProjectLoad result;
  std::string text;
  result.load = loadProjectText(path, text);
  if (result.load != FileLoad::loaded) return result;
  ProjectReading reading = readProject(text);
  result.error = std::move(reading.error);
  // On an error the project stays the empty default, so no half-filled one reaches the caller.
  if (!result.error) result.project = std::move(reading.project);
  return result;
}

std::string loadFailure(const ProjectLoad& load, std::string_view shownPath) {
  const std::string file = "Project file " + std::string(shownPath);
  switch (load.load) {
    case FileLoad::cannotOpen:
      return file + " cannot be opened.";
    case FileLoad::tooLarge:
      return file + " is too large to be a project.";
    case FileLoad::readFailed:
      return file + " could not be read.";
    case FileLoad::loaded:
      break;
  }
  if (!load.error) return {};
  return file + ", line " + std::to_string(load.error->line) + ": " + load.error->what + ".";
}

}  // namespace srcpsp
