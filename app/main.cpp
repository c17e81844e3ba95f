/*
 * Starts the dialogue on the standard streams, or answers a command line and ends without it. With
 * no arguments, runSession's result becomes the exit status; otherwise answerArguments prints the
 * help, the version or an error and returns 0 or 2.
 */
#include <iostream>
#include <string_view>

#include "app/session.h"
#include "generated/version.h"

namespace {

const char* const usage =
    "usage: srcpsp            (the dialogue)\n"
    "       srcpsp --help | -h | --version\n"
    "\n"
    "Asks for a data set (0 = J30, any other number = J120), a project number, the switching\n"
    "parameter and the pair parameter (numbers from 0 to 1), draws the random policy of those\n"
    "answers, evaluates it exactly (states merged by finished set) and by 1000000 simulated\n"
    "runs, and waits for a key. It reads PROJECTS_J30/J30_<k>.RCP or\n"
    "PROJECTS_J120/J120_<k>.RCP relative to the working directory; answers may be piped in.\n"
    "\n"
    "  --help, -h  print this text\n"
    "  --version   print the version and the commit it was built from\n"
    "\n"
    "Exit status: 0 after a normal run, 1 after a stop with a message, 2 on a wrong argument.\n";

// The arguments, where there are any: the dialogue itself takes none.
int answerArguments(int argc, char** argv) {
  // There is an argv[1] because main calls this only when argc is above 1.
  const std::string_view first = argv[1];
  // The options count only when alone: "--help x" falls through to the error, which names the
  // first argument.
  if (argc == 2 && (first == "--help" || first == "-h")) {
    std::cout << usage;
    return 0;
  }
  if (argc == 2 && first == "--version") {
    std::cout << "srcpsp " << srcpsp::versionText << "\n";
    return 0;
  }
  std::cerr << "srcpsp: the dialogue takes no arguments, found \"" << first
            << "\" (--help says how it is used)\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) return answerArguments(argc, argv);
  srcpsp::Console console{std::cin, std::cout};
  return srcpsp::runSession(console, srcpsp::defaultSessionSettings());
}
