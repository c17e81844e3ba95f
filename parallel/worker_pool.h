#pragma once

#include <memory>
#include <type_traits>

namespace srcpsp {

// A fixed set of threads that help with the loops callers run through
// parallelFor. The caller of a loop works on it too, and idle threads join
// the newest loop, so a loop started inside another (a row's simulation
// inside a loop over rows) never waits for a free thread, and the threads
// that outer loops leave idle go to the inner ones.
//
// Calling sequence: createWorkerPool(threads) once; then parallelFor any
// number of times from one outside thread, or from inside a loop's body.
// Which thread takes which index is left to the scheduling: bodies write
// their results by index, never in the order they run.
struct WorkerPool;
using WorkerPoolHandle = std::unique_ptr<WorkerPool, void (*)(WorkerPool*)>;

// threads counts the caller: threads - 1 threads are started. At least 1.
WorkerPoolHandle createWorkerPool(int threads);

// The threads that may run bodies of a loop: 1 without a pool.
int workerCount(const WorkerPool* pool);

// The worker index of the calling thread: 0 outside the pool's threads.
int currentWorker();

// The pool threads this process has started so far (the tests use it to
// find those that start threads and must run under ThreadSanitizer).
long long poolThreadsStarted();

namespace detail {
struct LoopBody {
  void* object = nullptr;
  void (*call)(void* object, long long index, int worker) = nullptr;
};
void runLoop(WorkerPool* pool, long long count, LoopBody body);
}  // namespace detail

// body(index, worker) for every index of [0, count), worker in
// [0, workerCount(pool)) naming the thread that runs it, for per-worker
// buffers. Without a pool (or a single thread) the indices run in order on
// the caller.
//
// A body may throw: the loop then takes no further index, the bodies under
// way finish, and once every thread has left the loop the first exception
// is rethrown on the caller (the others are dropped). A throwing inner loop
// thus ends its outer loop's body, and the outer loop in turn.
template <class Body>
void parallelFor(WorkerPool* pool, long long count, Body&& body) {
  using Plain = std::remove_reference_t<Body>;
  detail::LoopBody loop{const_cast<void*>(static_cast<const void*>(&body)),
                        [](void* object, long long index, int worker) {
                          (*static_cast<Plain*>(object))(index, worker);
                        }};
  detail::runLoop(pool, count, loop);
}

}  // namespace srcpsp
