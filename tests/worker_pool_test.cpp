#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "parallel/worker_pool.h"

namespace srcpsp {
namespace {

// Every index once, each worker index in range, for loops of every size
// and loops started inside the bodies of an outer loop.
TEST(WorkerPool, EveryIndexOnceAlsoNested) {
  for (const int threads : {1, 2, 5}) {
    WorkerPoolHandle pool = createWorkerPool(threads);
    ASSERT_EQ(workerCount(pool.get()), threads);
    for (const long long count : {0LL, 1LL, 2LL, 1000LL}) {
      std::vector<std::atomic<int>> seen(count);
      std::atomic<bool> workerInRange{true};
      parallelFor(pool.get(), count, [&](long long i, int worker) {
        workerInRange = workerInRange && worker >= 0 && worker < threads;
        ++seen[i];
      });
      for (long long i = 0; i < count; ++i) EXPECT_EQ(seen[i], 1) << threads << " " << count;
      EXPECT_TRUE(workerInRange);
    }
    constexpr int outer = 7, inner = 300;
    std::vector<std::atomic<int>> seen(outer * inner);
    parallelFor(pool.get(), outer, [&](long long o, int worker) {
      EXPECT_EQ(worker, currentWorker());
      parallelFor(pool.get(), inner, [&](long long i, int) { ++seen[o * inner + i]; });
    });
    for (auto& s : seen) EXPECT_EQ(s, 1) << threads;
  }
}

TEST(WorkerPool, WithoutAPoolTheIndicesRunInOrderOnTheCaller) {
  std::vector<long long> order;
  parallelFor(nullptr, 5, [&](long long i, int worker) {
    EXPECT_EQ(worker, 0);
    order.push_back(i);
  });
  EXPECT_EQ(order, (std::vector<long long>{0, 1, 2, 3, 4}));
}

}  // namespace
}  // namespace srcpsp
