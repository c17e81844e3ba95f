#pragma once

#include <unistd.h>

#include <atomic>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "experiment/merge.h"
#include "generated/version.h"

namespace srcpsp {

// The main of a program that runs rows: the usage, the version or a usage
// error, a merge, or the run itself (run(command, stop)): plain progress
// lines with --progress, else the progress line on a terminal that the rows
// do not go to.
template <class Command, class Run>
int programMain(const char* program, int argc, char** argv,
                Command (*parse)(const std::vector<std::string_view>&), const std::string& usage,
                Run&& run) {
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  Command command = parse(arguments);
  if (command.help) {
    std::cout << usage;
    return exitOk;
  }
  if (command.version) {
    std::cout << program << " " << versionText << "\n";
    return exitOk;
  }
  if (!command.error.empty()) {
    std::cerr << program << ": " << command.error << " (--help lists the options)\n";
    return exitUsage;
  }
  const std::atomic<bool>& stop = installRunSignals(program);
  RunSettings& settings = runSettingsOf(command);
  if (command.merge)
    return runMerge(command.mergeOut, command.mergeFiles, settings.force, std::cerr, program);
  // Rows written to the same terminal would be overdrawn by the line.
  const bool rowsOnTerminal = settings.out.empty() && isatty(STDOUT_FILENO);
  if (command.quiet) settings.progressEvery = 0;
  settings.progress =
      !command.quiet && settings.progressEvery == 0 && isatty(STDERR_FILENO) && !rowsOnTerminal;
  settings.giveUpAfter = stopGraceSeconds;
  return run(command, stop);
}

}  // namespace srcpsp
