/*
 * Turns one command line into one folder conversion: the summary goes to standard output, problems
 * and the refused count to standard error, and the outcome becomes the exit status.
 */
#include <iostream>
#include <string_view>
#include <vector>

#include "generated/version.h"
#include "tools/convert_arguments.h"
#include "tools/convert_folder.h"

int main(int argc, char** argv) {
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  const srcpsp::ConvertArguments parsed = srcpsp::parseConvertArguments(arguments);
  if (parsed.help) {
    std::cout << srcpsp::convertUsage();
    return 0;
  }
  if (parsed.version) {
    std::cout << "srcpsp-convert " << srcpsp::versionText << "\n";
    return 0;
  }
  // Tested after help and version, so either of those still ends with 0 when an error is also set.
  if (!parsed.error.empty()) {
    std::cerr << "srcpsp-convert: " << parsed.error << "\n" << srcpsp::convertUsage();
    return 2;
  }
  const srcpsp::Conversion conversion =
      srcpsp::convertFolder(parsed.smFolder, parsed.outRoot, parsed.force);
  for (const std::string& problem : conversion.problems) std::cerr << problem << "\n";
  std::cout << srcpsp::summaryLine(conversion) << "\n";
  if (conversion.refused > 0)
    std::cerr << "refused " << conversion.refused
              << (conversion.refused == 1 ? " file\n" : " files\n");
  // 1 if there is a problem line, even when other files were written.
  return conversion.problems.empty() ? 0 : 1;
}
