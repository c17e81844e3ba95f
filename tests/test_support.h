#pragma once

#include <string>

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

}  // namespace srcpsp::testing

#define SRCPSP_SKIP_WITHOUT_DATASETS()        \
  if (srcpsp::testing::datasetsDir().empty()) \
  GTEST_SKIP() << "../shared/datasets is missing: the benchmark data is not available"
