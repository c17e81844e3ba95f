#pragma once

#include <string>
#include <vector>

namespace srcpsp::testing {

// The repository's source folder, and its tests/fixtures folder.
std::string sourceDir();
std::string fixturePath(const std::string& name);

// ../shared/datasets beside the repository, or empty when it is missing
// (tests that need it skip with a message).
std::string datasetsDir();

// The whole text of a file; empty when it cannot be read.
std::string readFile(const std::string& path);

// Runs the built program in folder with input on standard input; returns the
// exit status and fills output with everything it wrote to standard output.
int runProgram(const std::string& binary, const std::string& folder, const std::string& input,
               std::string& output);

// A fresh empty folder under the system's temporary folder.
std::string makeTempFolder();

// What a program run with arguments (no shell between) left.
struct Finished {
  int status = -1;  // the exit status, or 128 + the signal that ended it
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs binary with arguments in folder, standard input empty, and waits.
Finished runCommand(const std::string& binary, const std::vector<std::string>& arguments,
                    const std::string& folder);

// Starts binary the same way without waiting, its standard output and error
// going to the files given; returns its process id (waitFor collects it).
int startCommand(const std::string& binary, const std::vector<std::string>& arguments,
                 const std::string& folder, const std::string& outPath,
                 const std::string& errPath);
int waitFor(int pid);  // the status as in Finished

}  // namespace srcpsp::testing

#define SRCPSP_SKIP_WITHOUT_DATASETS()        \
  if (srcpsp::testing::datasetsDir().empty()) \
  GTEST_SKIP() << "../shared/datasets is missing: the benchmark data is not available"
