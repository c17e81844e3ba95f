#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "parallel/worker_pool.h"

// ctest label threads: WorkerPool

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

// A body that throws, on the caller (worker 0) or on a helper, ends the loop
// with its exception on the caller, and only once no body of the loop runs
// any more: the loop's frame (and what the bodies refer to) is gone when the
// exception arrives. The pool then serves the next loop whole. A throw in an
// inner loop's body ends the outer loop the same way.
TEST(WorkerPool, AThrowingBodyEndsTheLoopOnTheCallerOnceNoBodyRuns) {
  enum class Thrower { caller, helper, innerOnAHelper };
  for (const Thrower thrower : {Thrower::caller, Thrower::helper, Thrower::innerOnAHelper}) {
    SCOPED_TRACE(static_cast<int>(thrower));
    WorkerPoolHandle pool = createWorkerPool(4);
    std::atomic<int> running{0};
    std::atomic<bool> thrown{false};
    // The bodies on the other side wait for the throw, so that the
    // throwing side surely runs one (a loaded machine may otherwise leave
    // the caller no body at all); the rest run until the throw closes the
    // loop.
    auto body = [&](long long, int worker) {
      ++running;
      const bool throwingSide = (thrower == Thrower::caller) == (worker == 0);
      if (throwingSide && !thrown.exchange(true)) {
        --running;
        throw std::runtime_error("body " + std::to_string(worker));
      }
      while (!throwingSide && !thrown) std::this_thread::yield();
      --running;
    };
    try {
      if (thrower == Thrower::innerOnAHelper) {
        parallelFor(pool.get(), 100, [&](long long, int worker) {
          if (worker == 0) {
            while (!thrown) std::this_thread::yield();
            return;
          }
          parallelFor(pool.get(), 50, body);
        });
      } else {
        parallelFor(pool.get(), 10000, body);
      }
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(running, 0);
      EXPECT_EQ(std::string(error.what()) == "body 0", thrower == Thrower::caller) << error.what();
    }
    std::vector<std::atomic<int>> seen(1000);
    parallelFor(pool.get(), 1000, [&](long long i, int) { ++seen[i]; });
    for (auto& s : seen) EXPECT_EQ(s, 1);
  }
}

// Every body throwing: one exception arrives, the others are dropped.
TEST(WorkerPool, OfManyThrowsOneArrives) {
  for (const int threads : {1, 5}) {
    WorkerPoolHandle pool = createWorkerPool(threads);
    EXPECT_THROW(parallelFor(pool.get(), 500, [](long long i, int) { throw i; }), long long);
  }
}

}  // namespace
}  // namespace srcpsp
