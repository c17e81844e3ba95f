// libFuzzer target: the command lines of srcpsp-batch and srcpsp-search
// (the first byte chooses), the arguments separated by NUL bytes. A command
// is help, a one-line error, or one that can run: a merge with its files, or
// inputs with the settings in their ranges.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "app/batch_options.h"
#include "app/search_options.h"

namespace {

using namespace srcpsp;

void require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "broken: %s\n", what);
  std::abort();
}

std::vector<std::string_view> argumentsOf(std::string_view text) {
  std::vector<std::string_view> arguments;
  for (std::size_t at = 0; at <= text.size();) {
    const std::size_t end = std::min(text.find('\0', at), text.size());
    arguments.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return arguments;
}

template <class Command>
void checkCommand(const Command& command) {
  if (command.help || command.version) return;
  if (!command.error.empty())
    return require(command.error.find('\n') == std::string::npos, "a one-line error");
  const RunSettings& run = command.settings.run;
  if (command.merge) return require(!command.mergeFiles.empty(), "files to merge");
  require(!run.inputs.empty(), "inputs to run");
  require(run.shard >= 0 && run.shard < run.shardCount, "a shard within its count");
  require(run.threads >= 1 && run.memory > 0, "threads and memory");
  require(!run.resume || !run.out.empty(), "--resume with an output");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 4096) return 0;
  const std::vector<std::string_view> arguments =
      argumentsOf(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  if (data[0] & 1) {
    SearchCommand command = parseSearchCommand(arguments);
    checkCommand(command);
    if (command.error.empty() && !command.help && !command.version && !command.merge)
      require(command.settings.row.runs >= 1 && command.settings.row.runsPerEvaluation >= 1,
              "runs in range");
  } else {
    BatchCommand command = parseBatchCommand(arguments);
    checkCommand(command);
    if (command.error.empty() && !command.help && !command.version && !command.merge)
      require(command.settings.grid.policies >= 1 && !command.settings.grid.switching.empty() &&
                  !command.settings.grid.pairs.empty(),
              "a grid of answers");
  }
  return 0;
}
