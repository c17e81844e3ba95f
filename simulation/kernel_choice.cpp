#include "simulation/kernel_choice.h"

#include <algorithm>
#include <tuple>
#include <type_traits>

#include "simulation/run_kernel.h"

namespace srcpsp {
namespace {

using namespace kernel;

// The entries a new finish time moves up, on average over the pilot's runs
// with the entries in memory, by the plain insertion of variant V.
template <class V>
double movedPerAdd(const RunTables& t, int pilotRuns) {
  RunBuffers b;
  fitRunBuffers(b, t);
  startRuns(t, b);
  DurationSource source;
  long long added = 0, moved = 0;
  for (int r = 0; r < pilotRuns; ++r) {
    setUpRun<(V::planes > 0)>(t, b.image.data(), source, r);
    RunOf<V> run(t, b);
    int blocked = -1;
    run.complete(blocked);
    if (blocked >= 0) break;
    added += run.active().added;
    moved += run.active().moved;
  }
  return added == 0 ? 0.0 : static_cast<double>(moved) / static_cast<double>(added);
}

bool registersLikely(const RunTables& t, int pilotRuns) {
  return withVariant(t.kernel, [&]<class V>() {
    if constexpr (std::is_same_v<typename V::Active, ByFinishTime> && V::planes > 0) {
      // Measured on J30 projects: the registers are the faster from about
      // 0.8 entries moved per new finish time on.
      return movedPerAdd<V>(t, pilotRuns) >= 0.8;
    }
    return false;
  });
}

}  // namespace

KernelChoice chooseKernel(const KernelFacts& f) {
  const int words = (f.activityCount + 63) / 64;
  const bool sliceable = words <= 2 && !f.anyWholeTest && f.largestPredecessorCount < 16;
  const int planes = f.largestPredecessorCount < 4 ? 2 : slicedPlanes;
  const FinishOrder general =
      f.finishTimesOrdered ? FinishOrder::byFinishTime : FinishOrder::startOrder;
  constexpr AmountKind packed = AmountKind::packed;
  if (!f.packable) return {AmountKind::rounded, EligibleForm::anyWords, 0, general};
  if (words == 1 && !sliceable) return {packed, EligibleForm::oneWord, 0, FinishOrder::startOrder};
  if (words == 1 && !f.finishTimesOrdered)
    return {packed, EligibleForm::oneWord, slicedPlanes, FinishOrder::startOrder};
  if (words == 1) return {packed, EligibleForm::oneWord, planes, FinishOrder::byFinishTime};
  if (words == 2 && sliceable && planes == 2 && f.finishTimesOrdered)
    return {packed, EligibleForm::twoWords, 2, FinishOrder::window};
  return {packed, EligibleForm::anyWords, 0, general};
}

bool isKernelVariant(const KernelChoice& choice) {
  return std::apply([&](auto... v) { return ((choice == decltype(v)::choice) || ...); },
                    Variants{});
}

void chooseActiveKernel(RunTables& t, long long runs) {
  // The pilot takes a sixteenth of the runs at most; below 64, the choice
  // hardly matters.
  const int pilotRuns = static_cast<int>(std::min(runs / 16, 256LL));
  KernelChoice& kernel = t.kernel;
  if (kernel.order == FinishOrder::registers) kernel.order = FinishOrder::byFinishTime;
  KernelChoice registers = kernel;
  registers.order = FinishOrder::registers;
  if (kernel.order != FinishOrder::byFinishTime || !isKernelVariant(registers) || pilotRuns < 64)
    return;
  if (registersLikely(t, pilotRuns)) kernel = registers;
}

}  // namespace srcpsp
