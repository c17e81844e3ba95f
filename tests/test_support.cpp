/*
 * Starts the built programs as child processes for the tests, collects what they wrote, and finds
 * or makes the files and folders tests need. runProgram goes through a shell, while runCommand
 * chains startCommand, waitFor and readFile without one; expectUsageErrors builds on runCommand.
 * Both ways count the program in threadedProgramsStarted before it starts, and a gtest listener,
 * registered before main, compares that count and the pool's thread count around each test. Output
 * is captured in fixed file names inside the caller's folder, so two runs must not share a folder
 * at the same time.
 */
#include "tests/test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "parallel/worker_pool.h"

namespace srcpsp::testing {
namespace {

// The programs started so far that may start worker threads.
int threadedProgramsStarted = 0;

void countProgram(const std::string& binary) {
  // Only the last path component decides: build/srcpsp counts, build/srcpsp-convert does not, and
  // a folder named srcpsp makes no difference.
  const std::string name = std::filesystem::path(binary).filename().string();
  if (name.rfind("srcpsp", 0) == 0 && name != "srcpsp-convert") ++threadedProgramsStarted;
}

// Holds every test to its ctest label: a test that starts pool threads, or a
// program that may, fails unless its suite is named on a line
// "// ctest label threads: SUITE..." of its file, which gives it the label
// threads and so a place in the ThreadSanitizer run. The ctest entries say
// in SRCPSP_THREADS_LABEL whether they carry the label (0 or 1); run
// outside ctest, nothing is checked.
class ThreadsLabelCheck : public ::testing::EmptyTestEventListener {
  // Both counts as they stood when the current test began; a difference at its end is what that
  // test started.
  long long threads = 0;
  int programs = 0;

  void OnTestStart(const ::testing::TestInfo&) override {
    threads = poolThreadsStarted();
    programs = threadedProgramsStarted;
  }
  void OnTestEnd(const ::testing::TestInfo& test) override {
    const char* label = std::getenv("SRCPSP_THREADS_LABEL");
    if (!label || std::string_view(label) != "0") return;
    if (poolThreadsStarted() == threads && threadedProgramsStarted == programs) return;
    ADD_FAILURE() << test.test_suite_name() << "." << test.name()
                  << " starts worker threads (or a program that does) but has no ctest label"
                     " threads: name its suite on the line \"// ctest label threads:\" of "
                  << test.file();
  }
};

// Initializing this constant registers the listener, so no main has to do it; gtest then owns the
// object. Listeners get OnTestEnd in reverse order of appending, so the failure is added before
// the default printer reports the test's result.
const bool threadsLabelChecked = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new ThreadsLabelCheck);
  return true;
}();

}  // namespace

std::string sourceDir() { return SRCPSP_SOURCE_DIR; }

std::string fixturePath(const std::string& name) { return sourceDir() + "/tests/fixtures/" + name; }

std::string datasetsDir() {
  // PROJECTS_J30 is the probe for the whole collection: without that entry the datasets count as
  // missing.
  const std::string dir = sourceDir() + "/../shared/datasets";
  struct stat info {};
  return ::stat((dir + "/PROJECTS_J30").c_str(), &info) == 0 ? dir : std::string();
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  // When the file cannot be opened, this insertion only sets a fail bit on text, which stays
  // empty; a missing file and an empty one look the same to the caller.
  text << in.rdbuf();
  return text.str();
}

TempFolder::TempFolder() {
  const char* tmp = std::getenv("TMPDIR");
  // mkdtemp replaces the six X in place, so the pattern must be a writable string, and it holds
  // the real path only after the call. An empty TMPDIR counts as unset.
  std::string pattern = (tmp && *tmp ? std::string(tmp) : "/tmp") + "/srcpsp-test-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("cannot make a folder " + pattern + ": " + std::strerror(errno));
  path_ = pattern;
}

TempFolder::~TempFolder() {
  // The overload with an error code is used because a destructor must not throw; what cannot be
  // removed is left behind.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

bool dataRequired() {
  const char* value = std::getenv("SRCPSP_REQUIRE_DATA");
  return value && *value && std::string_view(value) != "0";
}

int runProgram(const std::string& binary, const std::string& folder, const std::string& input,
               std::string& output) {
  countProgram(binary);
  const std::string inputPath = folder + "/.input", outputPath = folder + "/.output";
  // The temporary stream is closed at the end of this statement, so the input is complete on disk
  // before the program opens it.
  std::ofstream(inputPath, std::ios::binary) << input;
  const std::string command =
      "cd '" + folder + "' && '" + binary + "' < .input > .output 2>/dev/null";
  const int status = std::system(command.c_str());
  output = readFile(outputPath);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int startCommand(const std::string& binary, const std::vector<std::string>& arguments,
                 const std::string& folder, const std::string& outPath,
                 const std::string& errPath) {
  countProgram(binary);
  // The argument array is built before the fork: in a child of a process with several threads,
  // allocating memory could hang on a lock another thread held. It points into binary and
  // arguments, which outlive the call.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(binary.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  const int in = ::open("/dev/null", O_RDONLY);
  // The output files are opened before chdir, so relative paths are taken from the test's own
  // folder, whereas a relative binary is looked up from the new one.
  const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // _exit leaves without running the exit handlers or flushing the stream buffers copied from the
  // test process. 127 is also what a shell returns for a command it cannot find.
  if (in < 0 || out < 0 || err < 0 || ::chdir(folder.c_str()) != 0) ::_exit(127);
  ::dup2(in, 0), ::dup2(out, 1), ::dup2(err, 2);
  ::execv(binary.c_str(), argv.data());
  ::_exit(127);
}

int waitFor(int pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  // The shell's convention: a child ended by SIGKILL (9) gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Finished runCommand(const std::string& binary, const std::vector<std::string>& arguments,
                    const std::string& folder) {
  const std::string outPath = folder + "/.command-out", errPath = folder + "/.command-err";
  Finished finished;
  finished.status = waitFor(startCommand(binary, arguments, folder, outPath, errPath));
  finished.out = readFile(outPath);
  finished.err = readFile(errPath);
  // Both capture files go again, so that expectUsageErrors finds the same number of entries after
  // a run as before it.
  std::remove(outPath.c_str());
  std::remove(errPath.c_str());
  return finished;
}

void fillProgramFolder(const std::string& folder) {
  namespace fs = std::filesystem;
  fs::create_directories(folder + "/projects");
  for (const char* name : {"J30_1.RCP", "J30_2.RCP"})
    fs::copy_file(sourceDir() + "/examples/PROJECTS_J30/" + name, folder + "/projects/" + name);
  // copy_file fails on a target that exists, so each folder can be filled only once.
  fs::copy_file(fixturePath("successor_out_of_range.rcp"), folder + "/broken.rcp");
}

void expectUsageErrors(const std::string& binary, const std::string& folder,
                       const std::vector<UsageCase>& cases) {
  namespace fs = std::filesystem;
  const auto entries = [&] {
    return std::distance(fs::directory_iterator(folder), fs::directory_iterator());
  };
  const auto before = entries();
  for (const UsageCase& c : cases) {
    const Finished run = runCommand(binary, c.arguments, folder);
    SCOPED_TRACE(c.named);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(entries(), before);
  }
}

ResultRows resultRows(const std::string& text) {
  ResultFile file;
  EXPECT_EQ(parseResultText("result", text, file, ResultChecks{false}), "") << text;
  EXPECT_FALSE(file.tornTail) << text;
  ResultRows read{file.columns, file.settings, {}};
  for (const std::string& line : file.lines) {
    RecordValues& values = read.rows.emplace_back();
    // The lines still carry their newline, which is cut off before parsing. The checks are EXPECT
    // because ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(parseRecordLine(file.format, std::string_view(line).substr(0, line.size() - 1),
                              file.columns, values),
              "")
        << line;
  }
  return read;
}

}  // namespace srcpsp::testing
