#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "search/search_run.h"

namespace srcpsp {

// What the command line of srcpsp-search asks for.
struct SearchCommand {
  bool help = false;
  bool merge = false;
  std::string mergeOut;
  std::vector<std::string> mergeFiles;
  bool quiet = false;
  bool classGiven = false;
  SearchRunSettings settings;  // defaults for memory and threads filled in
  std::string error;           // set: not a command; names the option or value
};

inline RunSettings& runSettingsOf(SearchCommand& command) { return command.settings.run; }

// Options as srcpsp-batch takes them (command_line.h).
SearchCommand parseSearchCommand(const std::vector<std::string_view>& arguments);

std::string searchUsage();

}  // namespace srcpsp
