/*
 * Plays a whole session in memory: the constructor lays out a data folder, and each run feeds
 * scripted answers to runSession and returns its status with the printed text, whose tail endsWith
 * can check.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>

#include "app/session.h"
#include "tests/test_support.h"

namespace srcpsp::testing {

struct SessionEnding {
  int status = -1;
  std::string output;
};

inline bool endsWith(const std::string& text, const std::string& tail) {
  // The size test comes first because the unsigned subtraction would wrap for a tail longer than
  // the text.
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// A scratch data root in which one project file is project 1 of both
// datasets; whole runs on string streams, one worker, few simulated runs.
class ScratchDataRoot {
 public:
  explicit ScratchDataRoot(const std::string& projectFile) : folder_(temp_.path()) {
    namespace fs = std::filesystem;
    fs::create_directories(folder_ + "/PROJECTS_J30");
    fs::create_directories(folder_ + "/PROJECTS_J120");
    fs::copy_file(projectFile, folder_ + "/PROJECTS_J30/J30_1.RCP");
    fs::copy_file(projectFile, folder_ + "/PROJECTS_J120/J120_1.RCP");
  }
  ScratchDataRoot(const ScratchDataRoot&) = delete;
  ScratchDataRoot& operator=(const ScratchDataRoot&) = delete;

  SessionEnding run(const std::string& answers) const {
    std::istringstream in(answers);
    std::ostringstream out;
    Console console{in, out};
    SessionSettings settings;
    settings.dataRoot = folder_;
    settings.memoryBudget = std::uint64_t{1} << 30;
    settings.simulationRuns = 1000;
    // Braced initialisers are evaluated left to right, so the session has ended before its output
    // is read.
    return SessionEnding{runSession(console, settings), out.str()};
  }

 private:
  // Must stay declared before folder_, which is initialised from its path.
  TempFolder temp_;
  std::string folder_;
};

}  // namespace srcpsp::testing
