/*
 * Converts a folder of .sm project files into .RCP files and reports what was written, kept and
 * refused. convertFolder lists and sorts the files, then passes each to convertFile, which loads,
 * parses and renders it, compares the result with a file already there, and writes only where
 * needed. All of them share one Run, whose Conversion gathers counts, folders and messages for the
 * caller; summaryLine words the counts. A problem with one file is recorded and the next file is
 * tried, but a folder that cannot be listed ends the conversion before any file is written.
 */
#include "tools/convert_folder.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <tuple>

#include "project/number_text.h"
#include "project/project_file.h"
#include "project/sm_reader.h"
#include "tools/rcp_writer.h"

namespace srcpsp {
namespace {

namespace fs = std::filesystem;

constexpr int largestParameterSet = 100000;  // keeps k within int

// Leading decimal digits without a leading zero, taken off the text.
bool takeNumber(std::string_view& text, int low, int high, int& value) {
  std::size_t length = 0;
  while (length < text.size() && text[length] >= '0' && text[length] <= '9') ++length;
  // Refusing a leading zero leaves one spelling for each number, so two file names cannot mean the
  // same project.
  if (length == 0 || text[0] == '0') return false;
  if (parseWholeNumber(text.substr(0, length), value) != NumberText::valid) return false;
  // The digits are gone from the text even when the range check below fails, so a caller has to
  // give up on false.
  text.remove_prefix(length);
  return value >= low && value <= high;
}

struct SmFile {
  SmFileName name;
  fs::path source;
};

constexpr std::string_view librarySets[] = {"j30", "j60", "j90", "j120"};  // in their order

// The first letter is left out of the comparison because parsed names carry J and the table j. An
// unknown set gets 4 and sorts last.
int setRank(const std::string& set) {
  int rank = 0;
  while (rank < 4 && set.substr(1) != librarySets[rank].substr(1)) ++rank;
  return rank;
}

// The sets in their order, each in project order.
bool earlier(const SmFile& a, const SmFile& b) {
  // Ranks are compared because as text J120 would come before J30.
  return std::make_tuple(setRank(a.name.set), a.name.number) <
         std::make_tuple(setRank(b.name.set), b.name.number);
}

void refuse(Conversion& conversion, const std::string& problem) {
  ++conversion.refused;
  conversion.problems.push_back(problem);
}

// The .sm files of the folder; false when the folder cannot be read.
bool listSmFiles(const std::string& smFolder, std::vector<SmFile>& files, Conversion& conversion) {
  std::error_code error;
  // The increment with an error code replaces the throwing ++ of a range-for; a failure ends the
  // loop and is reported below it.
  for (fs::directory_iterator at(smFolder, error), end; !error && at != end; at.increment(error)) {
    const fs::path& path = at->path();
    // The match is exact: files with another extension, .SM included, are passed over without
    // being counted as refused.
    if (path.extension() != ".sm") continue;
    const std::optional<SmFileName> name = parseSmFileName(path.filename().string());
    if (name)
      files.push_back({*name, path});
    else
      refuse(conversion, path.string() +
                             ": not named j30P_I.sm, j60P_I.sm, j90P_I.sm or j120P_I.sm (P from "
                             "1, I from 1 to 10)");
  }
  if (error)
    conversion.problems.push_back("cannot read the folder " + smFolder + ": " + error.message());
  return !error;
}

std::string loadProblem(FileLoad load) {
  switch (load) {
    case FileLoad::tooLarge:
      return "too large to be a project file";
    case FileLoad::readFailed:
      return "cannot be read";
    default:
      return "cannot be opened as a file";
  }
}

// The file's text, written anew; why it cannot be, or an empty string.
std::string writeText(const fs::path& target, const std::string& text) {
  std::error_code error;
  fs::create_directories(target.parent_path(), error);
  if (error) return error.message();
  std::FILE* out = std::fopen(target.c_str(), "wb");
  if (!out) return std::strerror(errno);
  const bool whole = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  // fclose may change errno, so the reason for a short write is saved first. fclose has to be
  // checked too, as buffered data may reach the disk only there and fail, for example when it is
  // full.
  const int savedErrno = errno;
  if (std::fclose(out) != 0 || !whole) return std::strerror(whole ? errno : savedErrno);
  return {};
}

struct Run {
  std::string outRoot;
  bool force = false;
  std::set<fs::path> writtenNow;
  std::set<fs::path> unwritable;  // folders already named as such
  Conversion conversion;
};

enum class Existing { none, same, differs };

Existing existing(const fs::path& target, const std::string& text) {
  std::error_code error;
  // symlink_status does not follow links, so a dangling link counts as present. It then cannot be
  // loaded, which makes it differ, and it is replaced only with --force.
  if (!fs::exists(fs::symlink_status(target, error))) return Existing::none;
  std::string there;
  const FileLoad load = loadProjectText(target.string(), there);
  return load == FileLoad::loaded && there == text ? Existing::same : Existing::differs;
}

void addFolder(std::vector<std::string>& folders, const fs::path& target) {
  const std::string folder = target.parent_path().string();
  // The linear search keeps the folders in order of first use, and there are at most four, one for
  // each set.
  if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
}

void noteWritten(Run& run, const fs::path& target) {
  run.writtenNow.insert(target);
  ++run.conversion.written;
  addFolder(run.conversion.folders, target);
}

// A file that cannot be written: its folder named once, with why.
void refuseUnwritable(Run& run, const fs::path& target, const std::string& why) {
  ++run.conversion.refused;
  // Each file is counted, but only the first one in a folder adds a message.
  if (!run.unwritable.insert(target.parent_path()).second) return;
  run.conversion.problems.push_back("cannot write into " + target.parent_path().string() + ": " +
                                    why + "; its files are refused");
}

void convertFile(Run& run, const SmFile& file) {
  const std::string source = file.source.string();
  std::string text;
  const FileLoad load = loadProjectText(source, text);
  if (load != FileLoad::loaded) return refuse(run.conversion, source + ": " + loadProblem(load));
  // Reading comes before the check for an unwritable folder, so a fault in the source file is
  // reported under its own name and line even then.
  const ProjectReading reading = readSmProject(text);
  if (reading.error)
    return refuse(run.conversion,
                  source + ":" + std::to_string(reading.error->line) + ": " + reading.error->what);
  const fs::path target = pattersonPath(run.outRoot, file.name);
  // The folder is already in the set here, so the empty reason is never shown.
  if (run.unwritable.count(target.parent_path()) > 0) return refuseUnwritable(run, target, "");
  const std::string converted = pattersonText(reading.project);
  const Existing there =
      run.writtenNow.count(target) > 0 ? Existing::none : existing(target, converted);
  // An identical file is left alone even with --force, which matters only for files that differ.
  if (there == Existing::same) {
    ++run.conversion.kept;
    return addFolder(run.conversion.keptFolders, target);
  }
  if (there == Existing::differs && !run.force)
    return refuse(run.conversion, source + ": " + target.string() +
                                      " is there already and differs; --force overwrites it");
  if (const std::string why = writeText(target, converted); !why.empty())
    return refuseUnwritable(run, target, why);
  noteWritten(run, target);
}

}  // namespace

std::optional<SmFileName> parseSmFileName(std::string_view fileName) {
  constexpr std::string_view suffix = ".sm";
  if (fileName.size() < suffix.size() || fileName.substr(fileName.size() - suffix.size()) != suffix)
    return {};
  fileName.remove_suffix(suffix.size());
  // No set name is the start of another, so the first match decides and a bad rest can be refused
  // at once. For j12010_10.sm, j30, j60 and j90 do not match, j120 does, and 10_10 remains.
  for (std::string_view set : librarySets) {
    std::string_view rest = fileName;
    if (rest.substr(0, set.size()) != set) continue;
    rest.remove_prefix(set.size());
    int parameterSet = 0, instance = 0;
    if (!takeNumber(rest, 1, largestParameterSet, parameterSet) || rest.empty() || rest[0] != '_')
      return {};
    rest.remove_prefix(1);
    if (!takeNumber(rest, 1, 10, instance) || !rest.empty()) return {};
    std::string upper(set);
    upper[0] = 'J';
    // j303_7.sm gives set J30 and number 10 * 2 + 7 = 27. With instances limited to 1 to 10, the
    // numbers of neighbouring parameter sets never overlap: set 3 covers 21 to 30.
    return SmFileName{upper, 10 * (parameterSet - 1) + instance};
  }
  return {};
}

// Set J30 and number 27 under out give out/PROJECTS_J30/J30_27.RCP.
std::string pattersonPath(const std::string& outRoot, const SmFileName& name) {
  return (fs::path(outRoot) / ("PROJECTS_" + name.set) /
          (name.set + "_" + std::to_string(name.number) + ".RCP"))
      .string();
}

Conversion convertFolder(const std::string& smFolder, const std::string& outRoot, bool force) {
  Run run{outRoot, force, {}, {}, {}};
  std::vector<SmFile> files;
  if (!listSmFiles(smFolder, files, run.conversion)) return run.conversion;
  // Directory order is unspecified; sorting makes the order of conversion, and so of its messages
  // and folders, repeatable.
  std::sort(files.begin(), files.end(), earlier);
  for (const SmFile& file : files) convertFile(run, file);
  // Misnamed .sm files have already left a problem each, so this message appears only when the
  // folder held no .sm file at all.
  if (files.empty() && run.conversion.problems.empty())
    run.conversion.problems.push_back(
        "found no j30P_I.sm, j60P_I.sm, j90P_I.sm or j120P_I.sm files in " + smFolder);
  return run.conversion;
}

namespace {

std::string filesIn(int count, const std::vector<std::string>& folders, const char* preposition) {
  std::string text = std::to_string(count) + (count == 1 ? " file" : " files");
  // Three files with folders a and b and the preposition "to" read "3 files to a and b"; without
  // folders only the count remains.
  for (std::size_t f = 0; f < folders.size(); ++f)
    text += (f == 0 ? std::string(" ") + preposition + " " : " and ") + folders[f];
  return text;
}

}  // namespace

std::string summaryLine(const Conversion& conversion) {
  // The "wrote" part is dropped only when files were kept and none written, so a run that did
  // neither still says "wrote 0 files".
  std::string line = conversion.written == 0 && conversion.kept > 0
                         ? std::string()
                         : "wrote " + filesIn(conversion.written, conversion.folders, "to");
  if (conversion.kept > 0)
    line += (line.empty() ? "" : "; ") + std::string("kept ") +
            filesIn(conversion.kept, conversion.keptFolders, "in") + " that held the same text";
  return line;
}

}  // namespace srcpsp
