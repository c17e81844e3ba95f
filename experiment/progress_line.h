#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace srcpsp {

// One line on a terminal, redrawn in place four times a second by a thread
// of its own: rows done and total, rows per second, time left, errors.
//
// Calling sequence: startProgress (none is drawn when off); rowFinished
// from any thread; stopProgress, which draws the last state and ends the
// line.
struct ProgressLine {
  bool on = false;
  int fd = 2;
  long long total = 0;  // rows of this run
  std::atomic<long long> done{0};
  std::atomic<long long> errors{0};
  std::chrono::steady_clock::time_point start;
  std::mutex lock;
  std::condition_variable wake;
  bool stopping = false;
  std::thread drawer;
};

void startProgress(ProgressLine& progress, bool on, long long total);
void rowFinished(ProgressLine& progress, bool failed);
void stopProgress(ProgressLine& progress);

// The text of the line, e.g. "1200/4800 rows  35.2 rows/s  1:42 left  2 errors".
std::string progressText(long long done, long long total, long long errors, double seconds);

}  // namespace srcpsp
