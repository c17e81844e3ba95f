#include "parallel/available_memory.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <optional>
#include <sstream>
#include <utility>

namespace srcpsp {
namespace {

std::string textOf(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::optional<std::uint64_t> numberAt(const std::string& text, std::size_t at) {
  while (at < text.size() && text[at] == ' ') ++at;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), value);
  if (error != std::errc() || end == text.data() + at) return std::nullopt;
  return value;
}

// "MemAvailable:  123456 kB" in /proc/meminfo.
std::optional<std::uint64_t> memAvailable(const std::string& meminfo) {
  const std::string key = "MemAvailable:";
  const std::size_t at = meminfo.find(key);
  if (at == std::string::npos) return std::nullopt;
  const std::optional<std::uint64_t> kilobytes = numberAt(meminfo, at + key.size());
  if (!kilobytes) return std::nullopt;
  return *kilobytes * 1024;
}

// What the group leaves below its limit; none where it has no limit (a
// version 1 group without one reports a number near 2^63).
std::optional<std::uint64_t> groupLeft(const std::string& limitText, const std::string& usageText) {
  const std::optional<std::uint64_t> limit = numberAt(limitText, 0);
  if (!limit || *limit >= (std::uint64_t{1} << 62)) return std::nullopt;
  const std::uint64_t usage = numberAt(usageText, 0).value_or(0);
  return *limit - std::min(*limit, usage);
}

std::uint64_t physicalMemory() {
  const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGE_SIZE);
  return pages > 0 && pageSize > 0 ? static_cast<std::uint64_t>(pages) * pageSize : 1ull << 32;
}

// The limit and usage files of the process's memory group: version 2's
// where the group is on the unified hierarchy, else version 1's; in a
// container the group's own folder may be the mount's root.
std::pair<std::string, std::string> groupFiles() {
  std::istringstream lines(textOf("/proc/self/cgroup"));
  for (std::string line; std::getline(lines, line);) {
    const std::size_t path = line.find(':', line.find(':') + 1) + 1;
    const std::string controllers = line.substr(line.find(':') + 1, path - line.find(':') - 2);
    std::string folder, limit, usage;
    if (line.rfind("0::", 0) == 0)
      folder = "/sys/fs/cgroup", limit = "memory.max", usage = "memory.current";
    else if (controllers.find("memory") != std::string::npos)
      folder = "/sys/fs/cgroup/memory", limit = "memory.limit_in_bytes",
      usage = "memory.usage_in_bytes";
    else
      continue;
    for (const std::string& at : {folder + line.substr(path), folder}) {
      const std::string limitText = textOf(at + "/" + limit);
      if (!limitText.empty()) return {limitText, textOf(at + "/" + usage)};
    }
  }
  return {};
}

}  // namespace

std::uint64_t availableMemoryOf(const std::string& meminfo, const std::string& groupLimit,
                                const std::string& groupUsage, std::uint64_t physical) {
  std::optional<std::uint64_t> available = memAvailable(meminfo);
  if (const std::optional<std::uint64_t> left = groupLeft(groupLimit, groupUsage))
    available = std::min(available.value_or(*left), *left);
  return available.value_or(physical / 5 * 4);
}

std::uint64_t availableMemory() {
  const auto [limit, usage] = groupFiles();
  return availableMemoryOf(textOf("/proc/meminfo"), limit, usage, physicalMemory());
}

}  // namespace srcpsp
