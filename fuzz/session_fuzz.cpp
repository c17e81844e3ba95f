// libFuzzer target: one whole run. The input is a project file, then '|',
// then the typed answers (no '|': the whole input is the file and the input
// ends at the first question). The file is found as project 1 of either
// dataset in a scratch data root.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "app/session.h"

namespace {

namespace fs = std::filesystem;
using namespace srcpsp;

std::string dataRoot;

void removeDataRoot() {
  std::error_code ignored;
  fs::remove_all(dataRoot, ignored);
}

void makeDataRoot() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp ? tmp : "/tmp") + "/srcpsp-fuzz-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  dataRoot = pattern;
  fs::create_directories(dataRoot + "/PROJECTS_J30");
  fs::create_directories(dataRoot + "/PROJECTS_J120");
  fs::create_symlink("../PROJECTS_J30/J30_1.RCP", dataRoot + "/PROJECTS_J120/J120_1.RCP");
  std::atexit(removeDataRoot);
}

void require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "broken: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  makeDataRoot();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = input.find('|');
  const std::string_view file = input.substr(0, cut);
  const std::string answers(cut == std::string_view::npos ? std::string_view()
                                                          : input.substr(cut + 1));
  std::ofstream(dataRoot + "/PROJECTS_J30/J30_1.RCP", std::ios::binary | std::ios::trunc)
      .write(file.data(), static_cast<std::streamsize>(file.size()));

  std::istringstream in(answers);
  std::ostringstream out;
  Console console{in, out};
  SessionSettings settings;
  settings.dataRoot = dataRoot;
  settings.memoryBudget = 256ull << 20;
  settings.workers = 1;
  settings.stateCapacity = 200;  // small, so that every input is quick
  settings.simulationRuns = 20;
  const int status = runSession(console, settings);
  require(status == 0 || status == fatalExitStatus, "exit status 0 or that of a stop");
  const std::string text = out.str();
  const std::string_view prompt = "\nPress any key to quit...";
  require(text.size() >= prompt.size() &&
              text.compare(text.size() - prompt.size(), prompt.size(), prompt) == 0,
          "every run ends with the final prompt");
  return 0;
}
