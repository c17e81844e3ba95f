#pragma once

#include <cassert>
#include <cstdint>
#include <vector>

namespace srcpsp {

// An ActivitySet is blockCount words of 16 activity bits each: activity i is
// bit bitOf[i] of word blockOf[i]. Bits 16 to 31 stay zero. Sets live inside
// the tables and states that own them; these functions only walk the words.
using SetWord = std::uint32_t;
using ActivitySet = SetWord*;
using ConstActivitySet = const SetWord*;

struct ActivitySetTables {
  int blockCount = 0;          // ceil(n / 16)
  std::vector<int> blockOf;    // [0, n)
  std::vector<SetWord> bitOf;  // [0, n), 1 to 32768
};

ActivitySetTables buildActivitySetTables(int activityCount);

// The words of every set of a project of activityCount activities.
int blockCountFor(int activityCount);

inline void clear(ActivitySet set, int blockCount) {
  for (int b = 0; b < blockCount; ++b) set[b] = 0;
}

inline void insert(ActivitySet set, const ActivitySetTables& tables, int activity) {
  assert(activity >= 0 && activity < static_cast<int>(tables.blockOf.size()));
  set[tables.blockOf[activity]] |= tables.bitOf[activity];
}

inline void remove(ActivitySet set, const ActivitySetTables& tables, int activity) {
  assert(activity >= 0 && activity < static_cast<int>(tables.blockOf.size()));
  set[tables.blockOf[activity]] &= ~tables.bitOf[activity];
}

inline bool contains(ConstActivitySet set, const ActivitySetTables& tables, int activity) {
  assert(activity >= 0 && activity < static_cast<int>(tables.blockOf.size()));
  return (set[tables.blockOf[activity]] & tables.bitOf[activity]) != 0;
}

inline void copyFrom(ActivitySet set, ConstActivitySet other, int blockCount) {
  for (int b = 0; b < blockCount; ++b) set[b] = other[b];
}

inline bool equals(ConstActivitySet set, ConstActivitySet other, int blockCount) {
  for (int b = 0; b < blockCount; ++b)
    if (set[b] != other[b]) return false;
  return true;
}

inline bool isEmpty(ConstActivitySet set, int blockCount) {
  for (int b = 0; b < blockCount; ++b)
    if (set[b]) return false;
  return true;
}

inline bool intersects(ConstActivitySet set, ConstActivitySet other, int blockCount) {
  for (int b = 0; b < blockCount; ++b)
    if (set[b] & other[b]) return true;
  return false;
}

inline bool containsAll(ConstActivitySet set, ConstActivitySet members, int blockCount) {
  for (int b = 0; b < blockCount; ++b)
    if ((set[b] & members[b]) != members[b]) return false;
  return true;
}

// n sets of blockCount words each, one per activity, in one array.
inline ActivitySet setOf(std::vector<SetWord>& table, int blockCount, int activity) {
  assert(activity >= 0 && static_cast<std::size_t>(activity + 1) * blockCount <= table.size());
  return table.data() + static_cast<std::size_t>(activity) * blockCount;
}

inline ConstActivitySet setOf(const std::vector<SetWord>& table, int blockCount, int activity) {
  assert(activity >= 0 && static_cast<std::size_t>(activity + 1) * blockCount <= table.size());
  return table.data() + static_cast<std::size_t>(activity) * blockCount;
}

}  // namespace srcpsp
