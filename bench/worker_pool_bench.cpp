// What a loop over the pool costs beyond its bodies: 128 bodies, as a
// block of the exact chain has, of no work or of a few microseconds each,
// on every hardware thread.
#include <benchmark/benchmark.h>

#include <vector>

#include "parallel/worker_count.h"
#include "parallel/worker_pool.h"

namespace srcpsp {
namespace {

void BM_Loop(benchmark::State& state) {
  const int work = static_cast<int>(state.range(0));
  const WorkerPoolHandle pool = createWorkerPool(hardwareWorkers());
  std::vector<double> out(128);
  for (auto _ : state) {
    parallelFor(pool.get(), 128, [&](long long i, int) {
      double x = static_cast<double>(i);
      for (int k = 0; k < work; ++k) x = x * 1.0000001 + 1e-9;
      out[static_cast<std::size_t>(i)] = x;
    });
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_Loop)->Arg(0)->Arg(2000)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace srcpsp

BENCHMARK_MAIN();
