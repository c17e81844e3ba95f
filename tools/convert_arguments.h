#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace srcpsp {

struct ConvertArguments {
  bool help = false;
  bool version = false;
  bool force = false;
  std::string smFolder;
  std::string outRoot;
  std::string error;  // set: the arguments do not form a command
};

// srcpsp-convert [--force] SM_FOLDER OUT_ROOT, or --help or --version; options may come
// anywhere, and "--" ends them.
ConvertArguments parseConvertArguments(const std::vector<std::string_view>& arguments);

std::string convertUsage();

}  // namespace srcpsp
