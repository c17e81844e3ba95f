#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace srcpsp {

// Where a library file goes: j30P_I.sm (P from 1, I from 1 to 10, no leading
// zeros) is project k = 10 (P - 1) + I of the J30 set, j60P_I.sm,
// j90P_I.sm and j120P_I.sm likewise of the J60, J90 and J120 sets.
struct SmFileName {
  std::string set;  // "J30", "J60", "J90" or "J120"
  int number = 0;   // k
};

std::optional<SmFileName> parseSmFileName(std::string_view fileName);

// OUT_ROOT/PROJECTS_<set>/<set>_<k>.RCP
std::string pattersonPath(const std::string& outRoot, const SmFileName& name);

struct Conversion {
  int written = 0;
  int kept = 0;                          // already there with the text that would be written
  int refused = 0;                       // .sm files not converted
  std::vector<std::string> folders;      // the folders written into, in order
  std::vector<std::string> keptFolders;  // the folders of the kept files, in order
  std::vector<std::string> problems;     // one line each, naming the file and, in it, the line
};

// Converts every .sm file of smFolder, in set and project order, creating the
// output folders. Other files are left alone. A file that is already there
// holding what would be written is kept; one that differs, and was not
// written by this call, is overwritten only with force. A folder that cannot
// be written is named once, with the reason, and its files refused.
Conversion convertFolder(const std::string& smFolder, const std::string& outRoot, bool force);

// "wrote 480 files to out/PROJECTS_J30; kept 600 files in out/PROJECTS_J120"
std::string summaryLine(const Conversion& conversion);

}  // namespace srcpsp
