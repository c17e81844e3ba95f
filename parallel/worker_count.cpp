/*
 * Counts the processors in the calling thread's affinity mask, falling back to the standard
 * library's count, then to 1.
 */
#include "parallel/worker_count.h"

#include <sched.h>

#include <thread>

namespace srcpsp {

int hardwareWorkers() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof(allowed), &allowed) == 0 && CPU_COUNT(&allowed) > 0)
    return CPU_COUNT(&allowed);
  const unsigned threads = std::thread::hardware_concurrency();
  return threads > 0 ? static_cast<int>(threads) : 1;
}

}  // namespace srcpsp
