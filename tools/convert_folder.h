#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace srcpsp {

// Where a library file goes: j30P_I.sm (P from 1, I from 1 to 10, no leading
// zeros) is project k = 10 (P - 1) + I of the J30 set, j120P_I.sm likewise of
// the J120 set.
struct SmFileName {
  std::string set;  // "J30" or "J120"
  int number = 0;   // k
};

std::optional<SmFileName> parseSmFileName(std::string_view fileName);

// OUT_ROOT/PROJECTS_<set>/<set>_<k>.RCP
std::string pattersonPath(const std::string& outRoot, const SmFileName& name);

struct Conversion {
  int written = 0;
  int refused = 0;                    // .sm files not converted
  std::vector<std::string> folders;   // the folders written into, in order
  std::vector<std::string> problems;  // one line each, naming the file and, in it, the line
};

// Converts every .sm file of smFolder, in set and project order, creating the
// output folders. Other files are left alone. A file that is already there and
// was not written by this call is overwritten only with force.
Conversion convertFolder(const std::string& smFolder, const std::string& outRoot, bool force);

// "wrote 480 files to out/PROJECTS_J30"
std::string summaryLine(const Conversion& conversion, const std::string& outRoot);

}  // namespace srcpsp
