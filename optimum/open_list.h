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

// The amounts of a local set, summed in increasing activity order.
inline void sumAmounts(const OptimumModel& m, const OpenList& list, LocalMask mask,
                       std::vector<double>& used) {
  used.assign(m.resourceCount, 0.0);
  for (; mask; mask &= mask - 1) {
    const double* need = requirementOf(m, list.activity[std::countr_zero(mask)]);
    for (int k = 0; k < m.resourceCount; ++k) used[k] += need[k];
  }
}

// Whether the local set mask with activity j added fits; used holds the
// amounts of mask (sumAmounts) where the amounts are whole numbers, when
// adding is exact; otherwise the set's own sum decides.
inline bool fitsWith(const OptimumModel& m, const OpenList& list, ActivityWord open, LocalMask mask,
                     const std::vector<double>& used, int j) {
  if (!m.wholeAmounts) return fitsTogether(m, setOfLocal(mask | LocalMask{1} << j, open));
  const double* need = requirementOf(m, list.activity[j]);
  for (int k = 0; k < m.resourceCount; ++k)
    if (used[k] + need[k] > m.availability[k]) return false;
  return true;
}

}  // namespace srcpsp
