#pragma once

#include <bit>
#include <vector>

#include "optimum/optimum_model.h"
#include "optimum/state_levels.h"

namespace srcpsp {

// The open activities of a group in increasing order: local bit j is
// activity[j].
struct OpenList {
  int width = 0;
  int activity[mostOpenActivities];
};

inline OpenList listOpen(ActivityWord open) {
  OpenList list;
  for (; open && list.width < mostOpenActivities; open &= open - 1)
    list.activity[list.width++] = std::countr_zero(open);
  return list;
}

// The amounts of a local set: packed lanes, or sums per resource summed in
// increasing activity order.
struct SetAmounts {
  std::uint64_t lanes = 0;
  std::vector<double> sums;  // [0, K) where the amounts are whole but not packed
};

inline void sumAmounts(const OptimumModel& m, const OpenList& list, LocalMask mask,
                       SetAmounts& used) {
  if (m.packed) {
    used.lanes = 0;
    for (; mask; mask &= mask - 1)
      used.lanes += m.packedNeed[list.activity[std::countr_zero(mask)]];
    return;
  }
  used.sums.assign(m.resourceCount, 0.0);
  for (; mask; mask &= mask - 1) {
    const double* need = requirementOf(m, list.activity[std::countr_zero(mask)]);
    for (int k = 0; k < m.resourceCount; ++k) used.sums[k] += need[k];
  }
}

// Whether the local set mask with activity j added fits; used holds the
// amounts of mask (sumAmounts) where the amounts are whole numbers, when
// adding is exact; otherwise the set's own sum decides.
inline bool fitsWith(const OptimumModel& m, const OpenList& list, ActivityWord open, LocalMask mask,
                     const SetAmounts& used, int j) {
  if (m.packed) {
    const std::uint64_t lanes = used.lanes + m.packedNeed[list.activity[j]];
    return ((m.packedRoom - lanes) & laneTops) == laneTops;
  }
  if (!m.wholeAmounts) return fitsTogether(m, setOfLocal(mask | LocalMask{1} << j, open));
  const double* need = requirementOf(m, list.activity[j]);
  for (int k = 0; k < m.resourceCount; ++k)
    if (used.sums[k] + need[k] > m.availability[k]) return false;
  return true;
}

}  // namespace srcpsp
