/*
 * Works out where each activity's bit lies in sets of 16-bit blocks.
 */
#include "project/activity_set.h"

#include <cmath>

namespace srcpsp {

int blockCountFor(int activityCount) { return static_cast<int>(std::ceil(activityCount * 0.0625)); }

ActivitySetTables buildActivitySetTables(int activityCount) {
  ActivitySetTables tables;
  tables.blockCount = blockCountFor(activityCount);
  tables.blockOf.resize(activityCount);
  tables.bitOf.resize(activityCount);
  for (int i = 0; i < activityCount; ++i) {
    // The factor 1/16 is exact in binary, so floor cannot misplace a multiple of 16: activity 18
    // gets block 1 and bit 1 << 2 = 4.
    tables.blockOf[i] = static_cast<int>(std::floor(i * 0.0625));
    tables.bitOf[i] = SetWord{1} << (i - 16 * tables.blockOf[i]);
  }
  return tables;
}

}  // namespace srcpsp
