/*
 * Hands programMain the parser, usage text and run callback of srcpsp-batch, and returns its
 * result as the exit status.
 */
#include <iostream>

#include "app/batch_options.h"
#include "app/program_main.h"

int main(int argc, char** argv) {
  return srcpsp::programMain("srcpsp-batch", argc, argv, srcpsp::parseBatchCommand,
                             srcpsp::batchUsage(),
                             [](srcpsp::BatchCommand& command, const std::atomic<bool>& stop) {
                               // runBatch takes the settings, not the command, so quiet must be
                               // copied.
                               command.settings.quiet = command.quiet;
                               return srcpsp::runBatch(command.settings, stop, std::cerr);
                             });
}
