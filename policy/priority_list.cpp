#include "policy/priority_list.h"

#include <cmath>
#include <utility>

namespace srcpsp {
namespace {

void switchingPass(std::vector<int>& list, RandomSource& source) {
  const int n = static_cast<int>(list.size());
  for (int p = 0; p < n; ++p) {
    if (!(thresholdValue(drawRandom(source)) > 0.5)) continue;
    const int q = static_cast<int>(std::floor(n * fractionValue(drawRandom(source))));
    std::swap(list[p], list[q]);
  }
}

// Brent's cycle detection over the source states at which passes begin: a
// pass and its continuation draw depend on nothing else, so a repeated state
// means the passes repeat for ever.
struct CycleWatch {
  std::uint32_t saved = 0;
  long long power = 1;
  long long length = 0;
};

bool seenBefore(CycleWatch& watch, std::uint32_t state) {
  if (state == watch.saved) return true;
  if (++watch.length == watch.power) {
    watch.saved = state;
    watch.power *= 2;
    watch.length = 0;
  }
  return false;
}

}  // namespace

PriorityDrawing drawPriorityList(int activityCount, double switchingParameter,
                                 RandomSource& source) {
  PriorityDrawing drawing;
  drawing.priorityList.resize(activityCount);
  for (int p = 0; p < activityCount; ++p) drawing.priorityList[p] = p;
  CycleWatch watch{source.state, 1, 0};
  do {
    switchingPass(drawing.priorityList, source);
    ++drawing.passes;
  } while (switchingParameter > thresholdValue(drawRandom(source)) &&
           !(drawing.endless = seenBefore(watch, source.state)));
  return drawing;
}

void printPriorityList(std::ostream& out, const std::vector<int>& priorityList) {
  out << "PRIORITY LIST:"
      << "\n";
  for (const int activity : priorityList) out << " " << activity;
  out << "\n";
}

}  // namespace srcpsp
