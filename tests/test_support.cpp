#include "tests/test_support.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <system_error>

namespace srcpsp::testing {

std::string sourceDir() { return SRCPSP_SOURCE_DIR; }

std::string fixturePath(const std::string& name) { return sourceDir() + "/tests/fixtures/" + name; }

std::string datasetsDir() {
  const std::string dir = sourceDir() + "/../shared/datasets";
  struct stat info {};
  return ::stat((dir + "/PROJECTS_J30").c_str(), &info) == 0 ? dir : std::string();
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TempFolder::TempFolder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = (tmp && *tmp ? std::string(tmp) : "/tmp") + "/srcpsp-test-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("cannot make a folder " + pattern + ": " + std::strerror(errno));
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

bool dataRequired() {
  const char* value = std::getenv("SRCPSP_REQUIRE_DATA");
  return value && *value && std::string_view(value) != "0";
}

int runProgram(const std::string& binary, const std::string& folder, const std::string& input,
               std::string& output) {
  const std::string inputPath = folder + "/.input", outputPath = folder + "/.output";
  std::ofstream(inputPath, std::ios::binary) << input;
  const std::string command =
      "cd '" + folder + "' && '" + binary + "' < .input > .output 2>/dev/null";
  const int status = std::system(command.c_str());
  output = readFile(outputPath);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace srcpsp::testing
