#pragma once

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstdint>
#include <vector>

#include "optimum/optimum_model.h"

namespace srcpsp {

// The decision states of one level (k activities finished): a state is a
// finished set F with the set A in progress after the decision. The states
// of one F form a group; A is kept as a local mask over the group's open
// activities (openActivities(F), bit j the j-th lowest), so a state costs
// 4 bytes. Groups are split into partitions by the hash of F, each
// partition's groups in increasing F, each group's masks increasing.
//
// Calling sequence: the forward pass fills groups, masks and
// partitionStart (a closing group after the last); findGroup and
// findState read them.
inline constexpr int levelPartitions = 64;
inline constexpr int mostOpenActivities = 32;

using LocalMask = std::uint32_t;

struct StateGroup {
  ActivityWord finished = 0;
  ActivityWord open = 0;    // the universe of the group's local masks
  std::uint64_t first = 0;  // the group's states: [first, the next group's first)
};

struct StateLevel {
  std::vector<StateGroup> groups;                       // [0, groupCount], closing entry last
  std::vector<LocalMask> masks;                         // [0, stateCount)
  std::uint32_t partitionStart[levelPartitions + 1]{};  // groups of partition p
};

inline std::uint64_t groupCount(const StateLevel& level) {
  return level.groups.empty() ? 0 : level.groups.size() - 1;
}
inline std::uint64_t stateCount(const StateLevel& level) { return level.masks.size(); }

inline std::uint64_t hashFinished(ActivityWord finished) {
  std::uint64_t h = finished * 0x9E3779B97F4A7C15ull;
  h ^= h >> 29;
  return h * 0xBF58476D1CE4E5B9ull;
}
inline int partitionOfFinished(ActivityWord finished) {
  return static_cast<int>(hashFinished(finished) >> 58);
}

// The group of F, or -1.
inline long long findGroup(const StateLevel& level, ActivityWord finished) {
  const int p = partitionOfFinished(finished);
  const auto first = level.groups.begin() + level.partitionStart[p];
  const auto last = level.groups.begin() + level.partitionStart[p + 1];
  const auto at = std::lower_bound(
      first, last, finished, [](const StateGroup& g, ActivityWord f) { return g.finished < f; });
  return at != last && at->finished == finished ? at - level.groups.begin() : -1;
}

// The state of group g with this local mask, searched in [from, the group's
// end); -1 when there is none.
inline long long findState(const StateLevel& level, std::uint64_t g, LocalMask mask,
                           std::uint64_t from) {
  assert(g < groupCount(level));
  const auto first = level.masks.begin() + from;
  const auto last = level.masks.begin() + level.groups[g + 1].first;
  const auto at = std::lower_bound(first, last, mask);
  return at != last && *at == mask ? at - level.masks.begin() : -1;
}

// The local mask of set over open (set within open), and back.
inline LocalMask localMaskOf(ActivityWord set, ActivityWord open) {
  LocalMask mask = 0;
  int j = 0;
  for (ActivityWord rest = open; rest; rest &= rest - 1, ++j)
    if (set & (rest & -rest)) mask |= LocalMask{1} << j;
  return mask;
}
inline ActivityWord setOfLocal(LocalMask mask, ActivityWord open) {
  ActivityWord set = 0;
  int j = 0;
  for (ActivityWord rest = open; rest && mask >> j; rest &= rest - 1, ++j)
    if (mask >> j & 1) set |= rest & -rest;
  return set;
}

// The bytes a level's keys take.
inline std::uint64_t levelKeyBytes(const StateLevel& level) {
  return level.groups.capacity() * sizeof(StateGroup) + level.masks.capacity() * sizeof(LocalMask);
}

}  // namespace srcpsp
