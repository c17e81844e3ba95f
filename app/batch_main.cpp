#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <iostream>
#include <string_view>
#include <vector>

#include "app/batch_options.h"
#include "experiment/merge.h"

namespace {

std::atomic<bool> stopRequested{false};

// The first Ctrl-C (or SIGTERM) lets the rows under way finish; a second one
// ends the program at once, the rows written so far being whole.
void onInterrupt(int) {
  if (stopRequested.exchange(true)) _exit(srcpsp::exitInterrupted);
}

void installSignals() {
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);  // a closed pipe is a failed write, reported as such
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  srcpsp::BatchCommand command = srcpsp::parseBatchCommand(arguments);
  if (command.help) {
    std::cout << srcpsp::batchUsage();
    return srcpsp::exitOk;
  }
  if (!command.error.empty()) {
    std::cerr << "srcpsp-batch: " << command.error << " (--help lists the options)\n";
    return srcpsp::exitUsage;
  }
  installSignals();
  if (command.merge)
    return srcpsp::runMerge(command.mergeOut, command.mergeFiles, command.settings.force,
                            std::cerr);
  // Rows written to the same terminal would be overdrawn by the line.
  const bool rowsOnTerminal = command.settings.out.empty() && isatty(STDOUT_FILENO);
  command.settings.progress = !command.quiet && isatty(STDERR_FILENO) && !rowsOnTerminal;
  command.settings.quiet = command.quiet;
  return srcpsp::runBatch(command.settings, stopRequested, std::cerr);
}
