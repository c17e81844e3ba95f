#pragma once

#include <cstdint>
#include <string>

namespace srcpsp {

// The memory this process may still take: the least of the system's
// MemAvailable and what the process's control groups (version 2, or 1)
// leave below their limits; 80% of the physical memory where none of them
// can be read.
std::uint64_t availableMemory();

// The same, from the texts of /proc/meminfo and of the control group's
// limit and usage (empty where missing; a limit "max" is none).
std::uint64_t availableMemoryOf(const std::string& meminfo, const std::string& groupLimit,
                                const std::string& groupUsage, std::uint64_t physical);

}  // namespace srcpsp
