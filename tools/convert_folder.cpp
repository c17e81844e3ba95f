#include "tools/convert_folder.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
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
  if (length == 0 || text[0] == '0') return false;
  if (parseWholeNumber(text.substr(0, length), value) != NumberText::valid) return false;
  text.remove_prefix(length);
  return value >= low && value <= high;
}

struct SmFile {
  SmFileName name;
  fs::path source;
};

// J30 before J120, each in project order.
bool earlier(const SmFile& a, const SmFile& b) {
  return std::make_tuple(a.name.set.size(), a.name.number) <
         std::make_tuple(b.name.set.size(), b.name.number);
}

void refuse(Conversion& conversion, const std::string& problem) {
  ++conversion.refused;
  conversion.problems.push_back(problem);
}

// The .sm files of the folder; false when the folder cannot be read.
bool listSmFiles(const std::string& smFolder, std::vector<SmFile>& files, Conversion& conversion) {
  std::error_code error;
  for (fs::directory_iterator at(smFolder, error), end; !error && at != end; at.increment(error)) {
    const fs::path& path = at->path();
    if (path.extension() != ".sm") continue;
    const std::optional<SmFileName> name = parseSmFileName(path.filename().string());
    if (name)
      files.push_back({*name, path});
    else
      refuse(conversion,
             path.string() + ": not named j30P_I.sm or j120P_I.sm (P from 1, I from 1 to 10)");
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

// The file's text, written anew; false when the folder or file cannot be made.
bool writeText(const fs::path& target, const std::string& text) {
  std::error_code error;
  fs::create_directories(target.parent_path(), error);
  if (error) return false;
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  return !out.fail();
}

struct Run {
  std::string outRoot;
  bool force = false;
  std::set<fs::path> writtenNow;
  Conversion conversion;
};

bool mayWrite(const Run& run, const fs::path& target) {
  std::error_code error;
  return run.force || run.writtenNow.count(target) > 0 ||
         !fs::exists(fs::symlink_status(target, error));
}

void noteWritten(Run& run, const fs::path& target) {
  run.writtenNow.insert(target);
  ++run.conversion.written;
  std::vector<std::string>& folders = run.conversion.folders;
  const std::string folder = target.parent_path().string();
  if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
}

void convertFile(Run& run, const SmFile& file) {
  const std::string source = file.source.string();
  std::string text;
  const FileLoad load = loadProjectText(source, text);
  if (load != FileLoad::loaded) return refuse(run.conversion, source + ": " + loadProblem(load));
  const ProjectReading reading = readSmProject(text);
  if (reading.error)
    return refuse(run.conversion,
                  source + ":" + std::to_string(reading.error->line) + ": " + reading.error->what);
  const fs::path target = pattersonPath(run.outRoot, file.name);
  if (!mayWrite(run, target))
    return refuse(run.conversion,
                  source + ": " + target.string() + " is there already; --force overwrites it");
  if (!writeText(target, pattersonText(reading.project)))
    return refuse(run.conversion, source + ": cannot write " + target.string());
  noteWritten(run, target);
}

}  // namespace

std::optional<SmFileName> parseSmFileName(std::string_view fileName) {
  constexpr std::string_view suffix = ".sm";
  if (fileName.size() < suffix.size() || fileName.substr(fileName.size() - suffix.size()) != suffix)
    return {};
  fileName.remove_suffix(suffix.size());
  for (std::string_view set : {"j30", "j120"}) {
    std::string_view rest = fileName;
    if (rest.substr(0, set.size()) != set) continue;
    rest.remove_prefix(set.size());
    int parameterSet = 0, instance = 0;
    if (!takeNumber(rest, 1, largestParameterSet, parameterSet) || rest.empty() || rest[0] != '_')
      return {};
    rest.remove_prefix(1);
    if (!takeNumber(rest, 1, 10, instance) || !rest.empty()) return {};
    return SmFileName{set == "j30" ? "J30" : "J120", 10 * (parameterSet - 1) + instance};
  }
  return {};
}

std::string pattersonPath(const std::string& outRoot, const SmFileName& name) {
  return (fs::path(outRoot) / ("PROJECTS_" + name.set) /
          (name.set + "_" + std::to_string(name.number) + ".RCP"))
      .string();
}

Conversion convertFolder(const std::string& smFolder, const std::string& outRoot, bool force) {
  Run run{outRoot, force, {}, {}};
  std::vector<SmFile> files;
  if (!listSmFiles(smFolder, files, run.conversion)) return run.conversion;
  std::sort(files.begin(), files.end(), earlier);
  for (const SmFile& file : files) convertFile(run, file);
  if (files.empty() && run.conversion.problems.empty())
    run.conversion.problems.push_back("found no j30P_I.sm or j120P_I.sm files in " + smFolder);
  return run.conversion;
}

std::string summaryLine(const Conversion& conversion, const std::string& outRoot) {
  std::string where;
  for (const std::string& folder : conversion.folders)
    where += (where.empty() ? "" : " and ") + folder;
  const int count = conversion.written;
  return "wrote " + std::to_string(count) + (count == 1 ? " file to " : " files to ") +
         (where.empty() ? outRoot : where);
}

}  // namespace srcpsp
