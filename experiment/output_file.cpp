/*
 * Opens the place where result rows go, appends to it, and replaces whole files through a
 * temporary one. openOutput chooses between standard output, a new file (openNew) and an existing
 * one, which openExisting locks before resumeFile or startAfresh reads or cuts it; cutting first
 * could destroy the rows of a run still writing. The OutputFile gathers the descriptor, the keys
 * already done and the notes. If a step fails after the open, the descriptor stays in it until
 * closeOutput.
 */
#include "experiment/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "experiment/file_lock.h"
#include "experiment/safe_file.h"

namespace srcpsp {
namespace {

// The lock must be held by now. Files come here opened with O_APPEND, so after the cut the header
// lands at the start without a seek.
std::string startAfresh(const OutputRequest& request, OutputFile& output) {
  if (::ftruncate(output.fd, 0) != 0 ||
      !appendWhole(output, headerText(request.format, request.columns, request.settings)))
    return systemProblem(request.path, "cannot be written");
  return {};
}

// A file that did not exist: made, locked, its header written.
std::string openNew(const OutputRequest& request, const std::string& target, OutputFile& output) {
  // O_EXCL makes the open fail if the file has appeared since outputTarget looked, so another's
  // new file is not touched; EEXIST then gives the same message as a file found earlier.
  output.fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0644);
  if (output.fd < 0 && errno == EEXIST)
    return request.path + ": the file exists; --resume continues it, --force overwrites it";
  if (output.fd < 0) return systemProblem(request.path, "cannot be written");
  output.ownsFd = true;
  if (std::string busy = lockForWriting(output.fd, request.path); !busy.empty()) return busy;
  return startAfresh(request, output);
}

// An existing file, opened for reading and appending and locked; it must
// still be a regular file once open.
std::string openExisting(const OutputRequest& request, const std::string& target,
                         OutputFile& output) {
  // O_NONBLOCK keeps the open from waiting on a special file; it is cleared once the file is known
  // to be regular.
  output.fd = ::open(target.c_str(), O_RDWR | O_APPEND | O_NONBLOCK | O_CLOEXEC);
  if (output.fd < 0) return systemProblem(request.path, "cannot be written");
  output.ownsFd = true;
  struct stat info {};
  // Asks the open descriptor and not the path, which could name another file by now.
  if (::fstat(output.fd, &info) != 0 || !S_ISREG(info.st_mode))
    return request.path + ": is not a regular file: refused";
  ::fcntl(output.fd, F_SETFL, ::fcntl(output.fd, F_GETFL) & ~O_NONBLOCK);
  return lockForWriting(output.fd, request.path);
}

std::string joined(const std::vector<std::string>& parts) {
  std::string text;
  for (const std::string& part : parts) {
    if (!text.empty()) text += "; ";
    text += part;
  }
  return text;
}

// Why the file's rows are not this run's: other settings, none recorded,
// another header.
std::string otherRun(const OutputRequest& request, const ResultFile& file) {
  // Tested first, as settingDifferences would otherwise list every setting of this run against
  // none.
  if (file.settings.empty() && !request.settings.empty())
    return request.path +
           ": records no settings (written by an earlier version); --force starts afresh";
  const std::vector<std::string> differences =
      settingDifferences(file.settings, request.settings, "in the file", "here");
  if (!differences.empty())
    return request.path + ": its rows were made with other settings (" + joined(differences) +
           "); --force starts afresh";
  if (file.format == request.format && file.columns == request.columns) return {};
  return request.path + ": holds rows of another header than this run writes (" +
         (file.format == Format::jsonl ? "JSON lines" : "CSV") + ", " +
         std::to_string(file.columns.size()) + " columns); --force overwrites it";
}

// The whole records of the file kept, a torn last one cut off; the header
// written where the file was empty.
std::string continueFile(const OutputRequest& request, const ResultFile& file, OutputFile& output) {
  if (!file.hasHeader) return startAfresh(request, output);
  if (file.tornTail) {
    // wholeBytes is where the last whole record ends. Without the cut the next row would be glued
    // to the torn text.
    if (::ftruncate(output.fd, static_cast<off_t>(file.wholeBytes)) != 0)
      return systemProblem(request.path, "cannot cut its torn last line");
    output.notes.push_back(request.path +
                           ": dropped a torn last line (a run was stopped while writing it)");
  }
  for (std::size_t r = 0; r < file.keys.size(); ++r) {
    // Failed rows count as done too: their keys go in like the others, and doneFailed counts them
    // besides.
    output.doneKeys.insert(keyText(file.keys[r]));
    output.doneFailed += file.failed[r];
  }
  return {};
}

std::string resumeFile(const OutputRequest& request, OutputFile& output) {
  std::string text;
  // The descriptor is fresh, so reading starts at the beginning. O_APPEND sends later writes to
  // the end wherever reading stops.
  if (!readRest(output.fd, text, UINT64_MAX)) return systemProblem(request.path, "cannot be read");
  ResultFile file;
  std::string problem = parseResultText(request.path, text, file, request.checks);
  if (problem.empty() && file.hasHeader) problem = otherRun(request, file);
  if (problem.empty()) return continueFile(request, file, output);
  // With both resume and force a file that fits is continued; force only decides what happens to
  // one that does not.
  return request.force ? startAfresh(request, output) : problem;
}

const Setting* findSetting(const SettingList& settings, const std::string& name) {
  for (const Setting& setting : settings)
    if (setting.name == name) return &setting;
  return nullptr;
}

}  // namespace

std::vector<std::string> settingDifferences(const SettingList& a, const SettingList& b,
                                            const std::string& inA, const std::string& inB) {
  std::vector<std::string> differences;
  const auto shown = [](const Setting* s) { return s ? s->value : std::string("none"); };
  const auto compare = [&](const std::string& name) {
    const Setting *x = findSetting(a, name), *y = findSetting(b, name);
    if (!x || !y || x->value != y->value)
      differences.push_back(name + ": " + shown(x) + " " + inA + ", " + shown(y) + " " + inB);
  };
  // The settings of b come first, in their order, then those only a has, so none is reported
  // twice. A seed of 1 in a and 2 in b gives "seed: 1 in the file, 2 here" with the texts otherRun
  // passes.
  for (const Setting& setting : b) compare(setting.name);
  for (const Setting& setting : a)
    if (!findSetting(b, setting.name)) compare(setting.name);
  return differences;
}

std::string writeFileWhole(const std::string& path,
                           const std::function<bool(const OutputFile&)>& write) {
  std::string target;
  bool exists = false;
  if (std::string problem = outputTarget(path, target, exists); !problem.empty()) return problem;
  if (std::string busy = exists ? lockedByAnother(target) : ""; !busy.empty()) return busy;
  // The temporary file lies in the target's own folder because rename cannot cross file systems.
  // For a target without a slash npos + 1 wraps to 0, the folder is empty and ./ is used.
  const std::string folder = target.substr(0, target.find_last_of('/') + 1);
  std::string temporary = (folder.empty() ? "./" : folder) + ".srcpsp-XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) return systemProblem(path, "cannot be written");
  OutputFile file;
  file.fd = fd;
  // mkstemp makes the file readable by its owner alone, so the usual rights are set here.
  bool written = write(file) && ::fchmod(fd, 0644) == 0;
  // close stands first so that it runs after a failed write too. Its own failure counts, since
  // some file systems report a lost write only then.
  written = ::close(fd) == 0 && written;
  // rename swaps the file in one step: a reader finds the old contents or the new, not a part.
  if (written && std::rename(temporary.c_str(), target.c_str()) == 0) return {};
  // Put together before remove, which may set errno anew.
  const std::string problem = systemProblem(path, "cannot be written");
  std::remove(temporary.c_str());
  return problem;
}

std::string openOutput(const OutputRequest& request, OutputFile& output) {
  output = OutputFile{};
  if (request.path.empty()) {
    // ownsFd stays false, so closeOutput leaves standard output open.
    output.fd = STDOUT_FILENO;
    return appendWhole(output, headerText(request.format, request.columns, request.settings))
               ? std::string()
               : systemProblem("standard output", "cannot be written");
  }
  std::string target;
  bool exists = false;
  if (std::string problem = outputTarget(request.path, target, exists); !problem.empty())
    return problem;
  if (!exists) return openNew(request, target, output);
  if (!request.resume && !request.force)
    return request.path + ": the file exists; --resume continues it, --force overwrites it";
  if (std::string problem = openExisting(request, target, output); !problem.empty()) return problem;
  return request.resume ? resumeFile(request, output) : startAfresh(request, output);
}

bool appendWhole(const OutputFile& output, std::string_view text) {
  // write may take only part of the text, so the loop goes on with the rest. An interrupted call
  // is repeated, while a result of 0 counts as failure and cannot loop for ever.
  while (!text.empty()) {
    const ssize_t written = ::write(output.fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

RowWrite appendRow(const OutputFile& output, std::string_view line) {
  // The end before the row is where a failed write is cut back to; on a pipe lseek gives -1.
  const off_t before = ::lseek(output.fd, 0, SEEK_END);
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t written = ::write(output.fd, line.data() + done, line.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) break;
    done += static_cast<std::size_t>(written);
  }
  if (done == line.size()) return RowWrite::written;
  // With 40 of 100 bytes written the file is cut back to before and the row merely failed. Where
  // that cannot be done, as on a pipe, the piece stays and the caller learns that the row is torn.
  if (done == 0 || (before >= 0 && ::ftruncate(output.fd, before) == 0)) return RowWrite::failed;
  return RowWrite::failedTorn;
}

void closeOutput(OutputFile& output) {
  if (output.ownsFd && output.fd >= 0) ::close(output.fd);
  // Resetting both fields makes a second call do nothing.
  output.fd = -1;
  output.ownsFd = false;
}

}  // namespace srcpsp
