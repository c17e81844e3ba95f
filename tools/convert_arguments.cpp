/*
 * Turns the command line of srcpsp-convert into a ConvertArguments and holds the usage text.
 * parseConvertArguments walks the arguments once, passing options to readOption and collecting the
 * rest as folders, and only then judges whether they form a command. A wrong command line comes
 * back as text in the error field; nothing is printed here.
 */
#include "tools/convert_arguments.h"

namespace srcpsp {
namespace {

bool readOption(ConvertArguments& parsed, std::string_view option) {
  if (option == "--help" || option == "-h")
    parsed.help = true;
  else if (option == "--version")
    parsed.version = true;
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
    // Only the first "--" is a separator, so "-- -x out" names the folders -x and out. An empty
    // argument counts as a folder, while a lone "-" is refused as an unknown option. Of several
    // unknown options the last is reported.
    if (!optionsEnded && argument == "--")
      optionsEnded = true;
    else if (optionsEnded || argument.empty() || argument[0] != '-')
      folders.push_back(argument);
    else if (!readOption(parsed, argument))
      parsed.error = "unknown option " + std::string(argument);
  }
  // This comes before the folder count, so that --help or --version alone is no error.
  if (parsed.help || parsed.version || !parsed.error.empty()) return parsed;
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
         "Converts every jNP_I.sm file of SM_FOLDER (PSPLIB's single-mode layout; N is 30, 60,\n"
         "90 or 120) into OUT_ROOT/PROJECTS_JN/JN_k.RCP, k = 10 (P - 1) + I, in the Patterson\n"
         "layout srcpsp reads. Files with other resources than renewable ones or with more than\n"
         "one mode are refused, as are files off the layout; the others are converted. An .RCP\n"
         "file that already holds what would be written is kept (and counted); one that differs\n"
         "is refused unless --force.\n"
         "\n"
         "  --force, -f  overwrite .RCP files that differ from what would be written\n"
         "  --help, -h   print this text\n"
         "  --version    print the version and the commit it was built from\n"
         "\n"
         "Exit status: 0 when every file was converted or kept, 1 when some were refused, 2 on\n"
         "wrong usage.\n";
}

}  // namespace srcpsp
