#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "experiment/batch_run.h"

namespace srcpsp {

// What the command line of srcpsp-batch asks for.
struct BatchCommand {
  bool help = false;
  bool version = false;
  bool merge = false;
  std::string mergeOut;
  std::vector<std::string> mergeFiles;
  bool quiet = false;
  bool drawnGiven = false;  // --switching, --pairs, --policies or --class named
  BatchSettings settings;   // defaults for memory and threads filled in
  std::string error;        // set: not a command; names the option or value
};

inline RunSettings& runSettingsOf(BatchCommand& command) { return command.settings.run; }

// Options as "--name value" or "--name=value", anywhere among the files;
// "--" ends them.
BatchCommand parseBatchCommand(const std::vector<std::string_view>& arguments);

std::string batchUsage();

}  // namespace srcpsp
