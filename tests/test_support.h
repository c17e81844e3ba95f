#pragma once

#include <string>
#include <vector>

#include "experiment/result_file.h"

namespace srcpsp::testing {

// The repository's source folder, and its tests/fixtures folder.
std::string sourceDir();
std::string fixturePath(const std::string& name);

// ../shared/datasets beside the repository, or empty when it is missing
// (tests that need it skip with a message, or fail under SRCPSP_REQUIRE_DATA).
std::string datasetsDir();

// The whole text of a file; empty when it cannot be read.
std::string readFile(const std::string& path);

// Runs the built program in folder with input on standard input; returns the
// exit status and fills output with everything it wrote to standard output.
int runProgram(const std::string& binary, const std::string& folder, const std::string& input,
               std::string& output);

// A fresh empty folder under $TMPDIR (or /tmp), removed with everything in it
// when the object goes. Throws where the folder cannot be made.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// SRCPSP_REQUIRE_DATA is set (to anything but 0), as in CI: a test that
// needs missing benchmark data fails instead of skipping.
bool dataRequired();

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
                 const std::string& folder, const std::string& outPath, const std::string& errPath);
int waitFor(int pid);  // the status as in Finished

// The working folder of a program's tests: projects/ with the example
// projects J30_1 and J30_2, and broken.rcp, a file with a successor out of
// range.
void fillProgramFolder(const std::string& folder);

// The rows of a result text (a --trace text too) as the programs read them
// back, the settings line skipped; the test fails where the text is not one.
struct ResultRows {
  std::vector<std::string> columns;
  SettingList settings;
  std::vector<RecordValues> rows;
};
ResultRows resultRows(const std::string& text);

// A command line a program refuses, and what its message must hold.
struct UsageCase {
  std::vector<std::string> arguments;
  const char* named;
};

// Each refused with exit status 2 and one line on standard error naming it,
// nothing on standard output and nothing made in folder.
void expectUsageErrors(const std::string& binary, const std::string& folder,
                       const std::vector<UsageCase>& cases);

}  // namespace srcpsp::testing

// Skips the test with the message where missing holds, or fails it with the
// same message under SRCPSP_REQUIRE_DATA.
#define SRCPSP_SKIP_WITHOUT_DATA(missing, message)                            \
  if (!(missing)) {                                                           \
  } else if (srcpsp::testing::dataRequired())                                 \
    GTEST_FAIL() << message << " (SRCPSP_REQUIRE_DATA makes this a failure)"; \
  else                                                                        \
    GTEST_SKIP() << message

#define SRCPSP_SKIP_WITHOUT_DATASETS()                             \
  SRCPSP_SKIP_WITHOUT_DATA(srcpsp::testing::datasetsDir().empty(), \
                           "../shared/datasets is missing: the benchmark data is not available")
