/*
 * Hands the search's parser, help text and run to programMain, whose result is the exit status;
 * progress goes to standard error.
 */
#include <iostream>

#include "app/program_main.h"
#include "app/search_options.h"

int main(int argc, char** argv) {
  return srcpsp::programMain("srcpsp-search", argc, argv, srcpsp::parseSearchCommand,
                             srcpsp::searchUsage(),
                             [](srcpsp::SearchCommand& command, const std::atomic<bool>& stop) {
                               return srcpsp::runSearch(command.settings, stop, std::cerr);
                             });
}
