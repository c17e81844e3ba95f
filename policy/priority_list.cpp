#include "policy/priority_list.h"

#include <cmath>
#include <utility>

#include "policy/stream_source.h"

namespace srcpsp {
namespace {

template <class Source>
void switchingPass(std::vector<int>& list, Source& source) {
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
  std::uint64_t saved = 0;
  long long power = 1;
  long long length = 0;
};

// The state of the dialogue's source; a stream never comes back to a place,
// so its state is the number of draws taken.
std::uint64_t watchedState(const RandomSource& source) { return source.state; }
std::uint64_t watchedState(const StreamSource& source) {
  return 4 * source.block + source.used - 4;
}

bool seenBefore(CycleWatch& watch, std::uint64_t state) {
  if (state == watch.saved) return true;
  if (++watch.length == watch.power) {
    watch.saved = state;
    watch.power *= 2;
    watch.length = 0;
  }
  return false;
}

}  // namespace

template <class Source>
PriorityDrawing drawPriorityList(int activityCount, double switchingParameter, Source& source) {
  PriorityDrawing drawing;
  drawing.priorityList.resize(activityCount);
  for (int p = 0; p < activityCount; ++p) drawing.priorityList[p] = p;
  CycleWatch watch{watchedState(source), 1, 0};
  do {
    switchingPass(drawing.priorityList, source);
    ++drawing.passes;
  } while (switchingParameter > thresholdValue(drawRandom(source)) &&
           !(drawing.endless = seenBefore(watch, watchedState(source))));
  return drawing;
}

template PriorityDrawing drawPriorityList(int, double, RandomSource&);
template PriorityDrawing drawPriorityList(int, double, StreamSource&);

void printPriorityList(std::ostream& out, const std::vector<int>& priorityList) {
  out << "PRIORITY LIST:"
      << "\n";
  for (const int activity : priorityList) out << " " << activity;
  out << "\n";
}

}  // namespace srcpsp
