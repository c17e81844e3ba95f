#include "parallel/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace srcpsp {
namespace {

thread_local int workerIndex = 0;
std::atomic<long long> threadsStarted{0};

}  // namespace

// A loop under way: its indices are taken one at a time by the caller and
// by the threads that joined it. The first body to throw leaves its
// exception in error and closes the loop: no index is taken after it.
struct Loop {
  detail::LoopBody body;
  long long count = 0;
  std::atomic<long long> next{0};
  int helpers = 0;  // pool threads working on it (under the pool's lock)
  std::atomic<bool> failed{false};
  std::exception_ptr error;  // written once, by the thread that set failed
};

struct WorkerPool {
  std::mutex lock;
  std::condition_variable work;      // a loop was added, or the pool stops
  std::condition_variable finished;  // a helper left a loop
  std::vector<Loop*> loops;          // under way, newest last
  bool stopping = false;
  std::vector<std::thread> threads;
};

namespace {

void takeIndices(Loop& loop, int worker) {
  try {
    for (long long i; (i = loop.next.fetch_add(1)) < loop.count;)
      loop.body.call(loop.body.object, i, worker);
  } catch (...) {
    if (!loop.failed.exchange(true)) loop.error = std::current_exception();
    loop.next.store(loop.count);
  }
}

Loop* newestOpenLoop(WorkerPool& pool) {
  for (auto at = pool.loops.rbegin(); at != pool.loops.rend(); ++at)
    if ((*at)->next.load() < (*at)->count) return *at;
  return nullptr;
}

void serve(WorkerPool& pool, int worker) {
  workerIndex = worker;
  std::unique_lock<std::mutex> held(pool.lock);
  for (;;) {
    Loop* loop = nullptr;
    pool.work.wait(held, [&] { return pool.stopping || (loop = newestOpenLoop(pool)) != nullptr; });
    if (pool.stopping) return;
    ++loop->helpers;
    held.unlock();
    takeIndices(*loop, worker);
    held.lock();
    if (--loop->helpers == 0) pool.finished.notify_all();
  }
}

void destroyWorkerPool(WorkerPool* pool) {
  {
    std::lock_guard<std::mutex> held(pool->lock);
    pool->stopping = true;
  }
  pool->work.notify_all();
  for (std::thread& thread : pool->threads) thread.join();
  delete pool;
}

}  // namespace

WorkerPoolHandle createWorkerPool(int threads) {
  WorkerPoolHandle pool(new WorkerPool, destroyWorkerPool);
  for (int w = 1; w < std::max(threads, 1); ++w)
    pool->threads.emplace_back([raw = pool.get(), w] { serve(*raw, w); });
  threadsStarted += static_cast<long long>(pool->threads.size());
  return pool;
}

int workerCount(const WorkerPool* pool) {
  return pool ? static_cast<int>(pool->threads.size()) + 1 : 1;
}

int currentWorker() { return workerIndex; }

long long poolThreadsStarted() { return threadsStarted.load(); }

namespace detail {

void runLoop(WorkerPool* pool, long long count, LoopBody body) {
  const int me = workerIndex;
  if (!pool || pool->threads.empty() || count <= 1) {
    for (long long i = 0; i < count; ++i) body.call(body.object, i, me);
    return;
  }
  Loop loop;
  loop.body = body;
  loop.count = count;
  {
    std::lock_guard<std::mutex> held(pool->lock);
    pool->loops.push_back(&loop);
  }
  pool->work.notify_all();
  takeIndices(loop, me);
  {
    std::unique_lock<std::mutex> held(pool->lock);
    pool->loops.erase(std::find(pool->loops.begin(), pool->loops.end(), &loop));
    pool->finished.wait(held, [&] { return loop.helpers == 0; });
  }
  if (loop.error) std::rethrow_exception(loop.error);
}

}  // namespace detail
}  // namespace srcpsp
