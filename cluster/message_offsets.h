#pragma once

#include <cstddef>
#include <vector>

namespace srcpsp {

// The offsets of a message's parts from their counts, as MPI_Alltoallv and
// MPI_Allgatherv take them: each part starts where the one before ends.
inline void offsetsOf(const std::vector<int>& counts, std::vector<int>& offsets) {
  int total = 0;
  for (std::size_t r = 0; r < counts.size(); ++r) offsets[r] = total, total += counts[r];
}

}  // namespace srcpsp
