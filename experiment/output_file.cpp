#include "experiment/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "experiment/result_file.h"

namespace srcpsp {
namespace {

std::string systemError(const std::string& path, const char* what) {
  return path + ": " + what + ": " + std::strerror(errno);
}

bool exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

std::string openFresh(const OutputRequest& request, OutputFile& output) {
  const int exclusive = request.force ? O_TRUNC : O_EXCL;
  output.fd =
      ::open(request.path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | exclusive, 0644);
  const int openError = errno;
  struct stat info {};
  if (output.fd < 0 && ::stat(request.path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
    return request.path + ": is a folder, not a file";
  errno = openError;
  if (output.fd < 0 && errno == EEXIST)
    return request.path + ": the file exists; --resume continues it, --force overwrites it";
  if (output.fd < 0) return systemError(request.path, "cannot be written");
  output.ownsFd = true;
  if (!appendWhole(output, headerLine(request.format, request.columns)))
    return systemError(request.path, "cannot be written");
  return {};
}

std::string checkHeader(const OutputRequest& request, const ResultFile& file) {
  if (file.format == request.format && file.columns == request.columns) return {};
  return request.path + ": holds rows of another header than this run writes (" +
         (file.format == Format::jsonl ? "JSON lines" : "CSV") + ", " +
         std::to_string(file.columns.size()) + " columns); --force overwrites it";
}

// The whole lines of the file kept, a torn last line cut off; the header
// written anew where there was none.
std::string openForResume(const OutputRequest& request, const ResultFile& file,
                          OutputFile& output) {
  output.fd = ::open(request.path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (output.fd < 0) return systemError(request.path, "cannot be written");
  output.ownsFd = true;
  if (file.tornTail) {
    if (::ftruncate(output.fd, static_cast<off_t>(file.wholeBytes)) != 0)
      return systemError(request.path, "cannot cut its torn last line");
    output.notes.push_back(request.path +
                           ": dropped a torn last line (a run was stopped while writing it)");
  }
  if (!file.hasHeader && !appendWhole(output, headerLine(request.format, request.columns)))
    return systemError(request.path, "cannot be written");
  for (std::size_t r = 0; r < file.keys.size(); ++r) {
    output.doneKeys.insert(keyText(file.keys[r]));
    output.doneFailed += file.failed[r];
  }
  return {};
}

}  // namespace

std::string writeFileWhole(const std::string& path,
                           const std::function<bool(const OutputFile&)>& write) {
  const std::string folder = path.substr(0, path.find_last_of('/') + 1);
  std::string temporary = (folder.empty() ? "./" : folder) + ".srcpsp-XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) return systemError(path, "cannot be written");
  OutputFile file;
  file.fd = fd;
  bool written = write(file) && ::fchmod(fd, 0644) == 0;
  written = ::close(fd) == 0 && written;
  if (written && std::rename(temporary.c_str(), path.c_str()) == 0) return {};
  const std::string problem = systemError(path, "cannot be written");
  std::remove(temporary.c_str());
  return problem;
}

std::string keyText(const RowKey& key) {
  std::string text = key.file;
  for (const std::string* part : {&key.switching, &key.pairs, &key.policy})
    text.append(1, '\0').append(*part);
  return text;
}

std::string openOutput(const OutputRequest& request, OutputFile& output) {
  output = OutputFile{};
  if (request.path.empty()) {
    output.fd = STDOUT_FILENO;
    return appendWhole(output, headerLine(request.format, request.columns))
               ? std::string()
               : systemError("standard output", "cannot be written");
  }
  if (!request.resume || !exists(request.path)) return openFresh(request, output);
  ResultFile file;
  std::string problem = readResultFile(request.path, file);
  if (problem.empty() && file.hasHeader) problem = checkHeader(request, file);
  if (problem.empty()) return openForResume(request, file, output);
  // --force with --resume: a file that cannot be continued is overwritten.
  return request.force ? openFresh(request, output) : problem;
}

bool appendWhole(const OutputFile& output, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(output.fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

void closeOutput(OutputFile& output) {
  if (output.ownsFd && output.fd >= 0) ::close(output.fd);
  output.fd = -1;
  output.ownsFd = false;
}

}  // namespace srcpsp
