/*
 * Turns path arguments into a list of project files and reads one such file into a project.
 * listFolder and addFolderFiles call each other to go down into subfolders, and a folder that
 * fails becomes an entry carrying its problem. loadInput hands that problem on as the input's
 * error, so failures travel in the list beside the good files and keep their place in the order.
 */
#include "experiment/inputs.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <unordered_set>

#include "experiment/natural_order.h"
#include "experiment/safe_file.h"
#include "project/project_file.h"
#include "project/project_reader.h"
#include "project/sm_reader.h"

namespace srcpsp {
namespace {

namespace fs = std::filesystem;

// The length test has to come first: for a text shorter than tail the subtraction would wrap
// round.
bool endsWith(const std::string& text, std::string_view tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool isProjectFileName(const std::string& name) {
  return endsWith(name, ".rcp") || endsWith(name, ".RCP") || endsWith(name, ".sm");
}

std::string joined(const std::string& folder, const std::string& name) {
  return !folder.empty() && folder.back() == '/' ? folder + name : folder + "/" + name;
}

void listFolder(const std::string& folder, bool recursive, InputListing& listing);

// The project files of a folder and, with recursive, its subfolders'; false
// when it cannot be read.
bool addFolderFiles(const std::string& folder, bool recursive, InputListing& listing,
                    std::string& problem) {
  std::vector<std::string> names, folders;
  std::error_code error;
  // With an error_code the iterator reports failure instead of throwing. The loop then ends and
  // the names gathered so far are not listed, though the counters keep what they counted.
  for (fs::directory_iterator at(folder, error), end; !error && at != end; at.increment(error)) {
    const std::string name = at->path().filename().string();
    std::error_code kind;
    // With recursive a folder is recognised before its name is looked at, so one called x.sm is
    // entered as well. Without it such a folder fails the regular-file test and counts as not
    // entered.
    if (recursive && fs::is_directory(at->path(), kind))
      folders.push_back(name);
    else if (isProjectFileName(name) && fs::is_regular_file(at->path(), kind))
      names.push_back(name);
    else if (fs::is_directory(at->path(), kind))
      ++listing.foldersNotEntered;
    else
      ++listing.skipped;
  }
  if (error) {
    problem = folder + ": cannot read the folder: " + error.message();
    return false;
  }
  // A directory iterator promises no order, so sorting is what makes the listing repeatable.
  std::sort(names.begin(), names.end(), naturallyBefore);
  std::sort(folders.begin(), folders.end(), naturallyBefore);
  for (const std::string& name : names) listing.files.push_back({joined(folder, name), {}});
  for (const std::string& name : folders) listFolder(joined(folder, name), recursive, listing);
  return true;
}

void listFolder(const std::string& folder, bool recursive, InputListing& listing) {
  // The count before the call shows whether the folder added anything. With recursive an empty
  // folder adds no entry here, since listInputFiles judges the argument as a whole.
  const std::size_t before = listing.files.size();
  std::string problem;
  if (!addFolderFiles(folder, recursive, listing, problem))
    listing.files.push_back({folder, problem});
  else if (listing.files.size() == before && !recursive)
    listing.files.push_back(
        {folder, folder + ": no project files (.rcp, .RCP or .sm) in the folder"});
}

// Words the reason of a failed load. The second open uses O_NONBLOCK so that it does not wait on a
// FIFO without a writer.
std::string loadProblem(const std::string& path, FileLoad load) {
  std::error_code error;
  if (load == FileLoad::cannotOpen && !fs::exists(path, error))
    return path + ": no such file or folder";
  if (load == FileLoad::tooLarge) return path + ": too large to be a project file";
  if (load == FileLoad::readFailed) return path + ": cannot be read";
  // Opening again tells why it failed (permission denied), or that the path
  // opens but is no regular file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return systemProblem(path, "cannot be read");
  ::close(fd);
  return path + ": cannot be opened as a file";
}

}  // namespace

InputListing listInputFiles(const std::vector<std::string>& arguments, bool recursive) {
  InputListing listed;
  for (const std::string& argument : arguments) {
    std::error_code error;
    const std::size_t before = listed.files.size();
    // A path that does not exist is no directory either, so it is listed like a file and gets its
    // message in loadInput.
    if (!fs::is_directory(argument, error))
      listed.files.push_back({argument, {}});
    else if (listFolder(argument, recursive, listed); listed.files.size() == before)
      listed.files.push_back(
          {argument, argument + ": no project files (.rcp, .RCP or .sm) in the folder or below"});
  }
  // A path named twice would give rows of one identity twice.
  InputListing unique;
  unique.skipped = listed.skipped;
  unique.foldersNotEntered = listed.foldersNotEntered;
  std::unordered_set<std::string> seen;
  // The first mention keeps its place: for the arguments d and d/a.sm the file d/a.sm appears
  // once, where d listed it. Paths are compared as written.
  for (InputFile& file : listed.files)
    if (seen.insert(file.path).second) unique.files.push_back(std::move(file));
  return unique;
}

LoadedInput loadInput(const InputFile& file) {
  LoadedInput input{file.path, {}, file.problem};
  // An entry with a problem returns before the disk is touched.
  if (!input.error.empty()) return input;
  std::string text;
  const FileLoad load = loadProjectText(file.path, text);
  if (load != FileLoad::loaded) {
    input.error = loadProblem(file.path, load);
    return input;
  }
  ProjectReading reading = endsWith(file.path, ".sm") ? readSmProject(text) : readProject(text);
  // The mark is looked for only once the reader has failed, and its message then replaces the
  // reader's.
  if (reading.error && startsWithByteOrderMark(text))
    input.error = file.path + ":1: " + byteOrderMarkProblem;
  else if (reading.error)
    input.error =
        file.path + ":" + std::to_string(reading.error->line) + ": " + reading.error->what;
  else
    input.project = std::move(reading.project);
  return input;
}

std::string baseName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace srcpsp
