#pragma once

#include <string>
#include <vector>

#include "project/project.h"

namespace srcpsp {

// One project file of the row list, named as given (a folder's files as the
// folder was given, a slash, the file's name). problem set: the file, or
// the folder it stands for, cannot be used, and its one row is an error.
struct InputFile {
  std::string path;
  std::string problem;
};

// The files of the arguments in order: a file as it is, a folder as its
// .rcp, .RCP and .sm files in natural order of their names, and with
// recursive then its subfolders' likewise, in natural order. A folder
// without such files, or one that cannot be read, stands as one entry with
// its problem. A path met again is left out.
struct InputListing {
  std::vector<InputFile> files;
  long long skipped = 0;
  long long foldersNotEntered = 0;  // without recursive
};

InputListing listInputFiles(const std::vector<std::string>& arguments, bool recursive = false);

// A read project, or why it could not be read: "path:line: what" for a file
// off the layout. Files whose name ends in .sm are read in PSPLIB's .sm
// layout, all others in the Patterson layout.
struct LoadedInput {
  std::string path;
  Project project;
  std::string error;
};

LoadedInput loadInput(const InputFile& file);

// The file's name without its folders: what the streams of its policies are
// derived from, so that a row does not depend on where the file lies.
std::string baseName(const std::string& path);

}  // namespace srcpsp
