#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace srcpsp {

// What a run says while it runs, from a thread of its own: the progress
// line on a terminal, redrawn in place four times a second; a plain
// progress line every so many seconds, for logs; at a stop, at once, that
// the run is stopping and how many rows are under way, and, should they
// outlast the grace, the run's end without them (giveUp).
//
// Calling sequence: fill the settings (view); startProgress; rowStarted and
// rowFinished from any thread; stopProgress, which draws the last state (on
// the terminal line, or as a last plain line).
struct ProgressView {
  std::string program;                      // names the lines: "srcpsp-batch: ..."
  bool terminal = false;                    // the line redrawn in place
  double plainEvery = 0;                    // seconds between plain lines; 0: none
  const std::atomic<bool>* stop = nullptr;  // watched, where given
  double giveUpAfter = 0;                   // seconds after the stop; 0: wait for the rows
  std::function<void()> giveUp;             // ends the process without the rows under way
  int fd = 2;
};

struct ProgressLine {
  ProgressView view;
  long long total = 0;  // rows of this run
  std::atomic<long long> started{0};
  std::atomic<long long> done{0};
  std::atomic<long long> errors{0};
  std::chrono::steady_clock::time_point start;
  std::mutex lock;
  std::condition_variable wake;
  bool stopping = false;  // under lock
  bool stopSaid = false;  // by the watcher, or by stopProgress
  bool running = false;
  std::thread watcher;
};

void startProgress(ProgressLine& progress, const ProgressView& view, long long total);
void rowStarted(ProgressLine& progress);
void rowFinished(ProgressLine& progress, bool failed);
void stopProgress(ProgressLine& progress);

// The text of the line, e.g. "1200/4800 rows  35.2 rows/s  1:42 left  2 errors".
std::string progressText(long long done, long long total, long long errors, double seconds);

// The stop notice: "stopping: 3 rows under way are given up; --resume runs them again".
std::string stoppingText(long long underWay);

// What a run did, for its closing line.
struct RunTally {
  long long written = 0, ok = 0, errors = 0, overflows = 0;
  long long alreadyThere = 0;  // rows of the file kept by --resume
  long long skippedFiles = 0;  // files of the folders that are not project files
  long long foldersNotEntered = 0;
  double seconds = 0;
  std::string where;  // the file, or "standard output"
};

// "12 rows written to j30.csv in 3.4 s: 11 ok, 1 error, 0 overflows"
std::string summaryText(const RunTally& tally);

// A time estimate: "about 40 s", "about 12 min", "about 3.5 h".
std::string estimateText(double seconds);

}  // namespace srcpsp
