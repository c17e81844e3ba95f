#include "tools/convert_arguments.h"

namespace srcpsp {
namespace {

bool readOption(ConvertArguments& parsed, std::string_view option) {
  if (option == "--help" || option == "-h")
    parsed.help = true;
  else if (option == "--force" || option == "-f")
    parsed.force = true;
  else
    return false;
  return true;
}

}  // namespace

ConvertArguments parseConvertArguments(const std::vector<std::string_view>& arguments) {
  ConvertArguments parsed;
  std::vector<std::string_view> folders;
  bool optionsEnded = false;
  for (std::string_view argument : arguments) {
    if (!optionsEnded && argument == "--")
      optionsEnded = true;
    else if (optionsEnded || argument.empty() || argument[0] != '-')
      folders.push_back(argument);
    else if (!readOption(parsed, argument))
      parsed.error = "unknown option " + std::string(argument);
  }
  if (parsed.help || !parsed.error.empty()) return parsed;
  if (folders.size() != 2) {
    parsed.error =
        "expected two folders, SM_FOLDER and OUT_ROOT, found " + std::to_string(folders.size());
    return parsed;
  }
  parsed.smFolder = folders[0];
  parsed.outRoot = folders[1];
  return parsed;
}

std::string convertUsage() {
  return "usage: srcpsp-convert [--force] SM_FOLDER OUT_ROOT\n"
         "\n"
         "Converts every j30P_I.sm or j120P_I.sm file of SM_FOLDER (PSPLIB's single-mode layout)\n"
         "into OUT_ROOT/PROJECTS_J30/J30_k.RCP or OUT_ROOT/PROJECTS_J120/J120_k.RCP, k = 10 (P - "
         "1) + I,\n"
         "in the Patterson layout srcpsp reads. Files with other resources than renewable ones or "
         "with\n"
         "more than one mode are refused, as are files off the layout; the others are converted.\n"
         "\n"
         "  --force, -f  overwrite .RCP files that are there already\n"
         "  --help, -h   print this text\n"
         "\n"
         "Exit status: 0 when every file was converted, 1 when some were refused, 2 on wrong "
         "usage.\n";
}

}  // namespace srcpsp
