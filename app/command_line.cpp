/*
 * Turns option values into settings and sets up how a run reacts to signals. A reader returns an
 * empty string when the value is good, else the reason, which readOption in the header prefixes
 * with the option's name; the first reason ends the parse. The signal part shares one atomic flag
 * and one prepared line between installRunSignals, which fills the line first, and the handler,
 * which may run at any moment afterwards.
 */
#include "app/command_line.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cstdio>

#include "evaluation/level_spill.h"
#include "parallel/available_memory.h"
#include "parallel/worker_count.h"

namespace srcpsp {
namespace {

std::atomic<bool> stopRequested{false};
char secondStopLine[160];  // written by the handler, which may not format
std::size_t secondStopLength = 0;

// The exchange returns the flag's earlier value, so the first signal only sets it and returns, and
// a second one finds it set and ends the program. Only write and _exit are called here, as both
// are allowed in a signal handler.
void onInterrupt(int) {
  if (!stopRequested.exchange(true)) return;
  [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, secondStopLine, secondStopLength);
  _exit(exitInterrupted);
}

// from_chars takes no blanks or sign here, and the end must be the value's end, so "12x" is
// refused. The target counts only on true: "12x" still leaves 12 in it.
bool readUnsigned(std::string_view value, std::uint64_t& target) {
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), target);
  return !value.empty() && error == std::errc() && end == value.data() + value.size();
}

}  // namespace

std::string found(std::string_view value) { return value.empty() ? "nothing" : quotedToken(value); }

std::string readWhole(std::string_view value, int low, int high, int& target) {
  int parsed = 0;
  // The number goes to a local first, so a refused value leaves the target as it was.
  if (parseWholeNumber(value, parsed) == NumberText::valid && parsed >= low && parsed <= high) {
    target = parsed;
    return {};
  }
  return "expected a whole number from " + std::to_string(low) + " to " + std::to_string(high) +
         ", found " + found(value);
}

std::string readCount(std::string_view value, long long low, long long high, long long& target) {
  long long parsed = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), parsed);
  if (!value.empty() && error == std::errc() && end == value.data() + value.size() &&
      parsed >= low && parsed <= high) {
    target = parsed;
    return {};
  }
  return "expected a whole number from " + std::to_string(low) + " to " + std::to_string(high) +
         ", found " + found(value);
}

std::string readSeed(std::string_view value, std::uint64_t& target) {
  return readUnsigned(value, target)
             ? std::string()
             : "expected a whole number from 0 to 18446744073709551615, found " + found(value);
}

std::string readSize(std::string_view value, std::uint64_t& target) {
  // Built before the suffix is cut off, so that the message shows the value as typed.
  const std::string expected =
      "expected a size in bytes, or with K, M, G or T, found " + found(value);
  int shift = 0;
  if (!value.empty()) {
    // The position in KMGT gives the shift: "4K" is found at 0, shifts by 10 and becomes 4096;
    // "2m" shifts by 20. A bare "K" leaves no digits and is refused.
    const std::size_t unit =
        std::string_view("KMGT").find(static_cast<char>(std::toupper(value.back())));
    if (unit != std::string_view::npos)
      shift = 10 * static_cast<int>(unit + 1), value.remove_suffix(1);
  }
  std::uint64_t number = 0;
  // The limit is shifted down instead of the number up, which would lose high bits: with T it is
  // 16777215, so 16777216T is refused.
  if (!readUnsigned(value, number) || number == 0 || number > (UINT64_MAX >> shift))
    return expected;
  target = number << shift;
  return {};
}

std::string readShard(std::string_view value, RunSettings& run) {
  const std::size_t slash = value.find('/');
  int part = 0, count = 0;
  // The slash is tested first, as the two substrings mean nothing without one. Parts count from 0:
  // 0/4 to 3/4 are taken, 4/4 is not.
  const bool read = slash != std::string_view::npos &&
                    parseWholeNumber(value.substr(0, slash), part) == NumberText::valid &&
                    parseWholeNumber(value.substr(slash + 1), count) == NumberText::valid;
  if (!read || count < 1 || part < 0 || part >= count)
    return "expected K/N with 0 <= K < N, found " + found(value);
  run.shard = part, run.shardCount = count;
  return {};
}

// An eighth is left to the system and to what the meters do not count (the
// program, the simulated makespans, the kernel's own needs): a chain given
// all of MemAvailable fills it, and the kernel then ends the process.
std::uint64_t defaultMemory() { return availableMemory() / 8 * 7; }

std::string readInterval(std::string_view value, double& seconds) {
  constexpr double most = 1e6;
  double parsed = 0.0;
  // Zero is refused because programMain reads a progressEvery of 0 as no plain progress lines.
  if (parseDecimalNumber(value, parsed) != NumberText::valid || !(parsed > 0.0) || parsed > most)
    return "expected a number of seconds above 0 and at most 1000000, found " + found(value);
  seconds = parsed;
  return {};
}

std::string readDurations(std::string_view value, ChosenLaw& law) {
  std::string message;
  const std::optional<ChosenLaw> chosen = parseDurationLaw(value, message);
  if (chosen) law = *chosen;
  return message;
}

std::string readFolder(std::string_view value, std::string& folder) {
  folder = value;
  return value.empty() ? "expected a folder, found nothing" : "";
}

std::string readSpill(std::string_view value, std::string& folder) {
  folder = value;
  return spillDirectoryProblem(folder);
}

const std::atomic<bool>& installRunSignals(const char* program) {
  const int length =
      std::snprintf(secondStopLine, sizeof secondStopLine,
                    "%s: stopped at once (a second Ctrl-C); the rows written are whole\n", program);
  // snprintf returns the length the whole line would need, which a long program name can push past
  // the buffer; the cut keeps the handler's write inside it, and a failure gives 0.
  secondStopLength = length > 0 ? std::min<std::size_t>(length, sizeof secondStopLine - 1) : 0;
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
  // A file grown past the size limit is a failed write, reported as such.
  signal(SIGXFSZ, SIG_IGN);
  return stopRequested;
}

int defaultThreads() { return std::min(hardwareWorkers(), mostThreads); }

}  // namespace srcpsp
