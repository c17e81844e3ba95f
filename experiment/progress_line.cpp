/*
 * Reports a run's progress and its stopping on a file descriptor from one watcher thread, and
 * words the notices. startProgress starts the thread, which wakes about every 50 ms, looks at the
 * stop flag and writes what has come due; rowStarted and rowFinished only raise atomic counters,
 * so they take no lock. stopProgress ends and joins the thread before it writes the closing state
 * itself, so the two do not write at the same time. The text functions keep no state.
 */
#include "experiment/progress_line.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace srcpsp {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto redrawInterval = std::chrono::milliseconds(250);
constexpr auto watchInterval = std::chrono::milliseconds(50);  // how soon a stop is said

// Rounds to whole seconds first and shows hours from 3600 on: 102.3 gives 1:42, 3725 gives
// 1:02:05.
std::string clockText(double seconds) {
  const long long s = static_cast<long long>(std::llround(seconds));
  char text[48];
  if (s >= 3600)
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  else
    std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
  return text;
}

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void say(const ProgressLine& progress, const std::string& line) {
  // One unbuffered write per notice; the result is dropped, so a failed write costs a line of
  // progress and not the run.
  [[maybe_unused]] const ssize_t written = ::write(progress.view.fd, line.data(), line.size());
}

std::string currentText(const ProgressLine& progress) {
  return progressText(progress.done, progress.total, progress.errors, secondsSince(progress.start));
}

void draw(const ProgressLine& progress, const char* end) {
  // Goes back to the first column and erases to the end of the line, so a shorter text leaves
  // nothing of a longer one. With end empty the cursor stays on the line for the next redraw.
  say(progress, "\r\033[K" + currentText(progress) + end);
}

// The watcher's state between its wake-ups.
struct Watch {
  Clock::time_point nextDraw, nextPlain, stoppedAt;
};

void sayStopping(ProgressLine& progress) {
  // The counters are read separately while rows go on, so this is a snapshot; stoppingText takes
  // zero or less as none under way.
  const long long underWay = progress.started - progress.done;
  say(progress, (progress.view.terminal ? "\r\033[K" : "") + progress.view.program + ": " +
                    stoppingText(underWay) + "\n");
  progress.stopSaid = true;
}

void watchOnce(ProgressLine& progress, Watch& w) {
  const ProgressView& view = progress.view;
  const Clock::time_point now = Clock::now();
  if (view.stop && *view.stop && !progress.stopSaid) sayStopping(progress), w.stoppedAt = now;
  // giveUp is called on this thread with progress.lock held, so it must not call stopProgress,
  // which takes the same lock and joins this thread.
  if (progress.stopSaid && view.giveUp && view.giveUpAfter > 0 &&
      now - w.stoppedAt >= std::chrono::duration<double>(view.giveUpAfter))
    view.giveUp();
  if (view.terminal && !progress.stopSaid && now >= w.nextDraw)
    draw(progress, ""), w.nextDraw = now + redrawInterval;
  if (view.plainEvery > 0 && !progress.stopSaid && now >= w.nextPlain) {
    if (now > progress.start) say(progress, view.program + ": " + currentText(progress) + "\n");
    // Counted from now and not from the time that was due, so a late wake-up is not followed by a
    // burst of lines.
    w.nextPlain = now + std::chrono::duration_cast<Clock::duration>(
                            std::chrono::duration<double>(view.plainEvery));
  }
}

void watchUntilStopped(ProgressLine& progress) {
  Watch w;
  w.nextDraw = progress.start;
  w.nextPlain = progress.start + std::chrono::duration_cast<Clock::duration>(
                                     std::chrono::duration<double>(progress.view.plainEvery));
  std::unique_lock<std::mutex> held(progress.lock);
  while (!progress.stopping) {
    watchOnce(progress, w);
    // The lock is released during the wait, and the predicate ends it as soon as stopProgress has
    // set stopping.
    progress.wake.wait_for(held, watchInterval, [&] { return progress.stopping; });
  }
}

std::string counted(long long count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

std::string progressText(long long done, long long total, long long errors, double seconds) {
  std::string text = std::to_string(done) + "/" + std::to_string(total) + " rows";
  char rate[32] = "";
  // Without elapsed time or a finished row there is no rate to divide by. With 1200 of 4800 rows
  // at 35.2 rows/s, 3600 / 35.2 is about 102 s, shown as 1:42 left.
  if (seconds > 0.0 && done > 0) {
    const double perSecond = done / seconds;
    std::snprintf(rate, sizeof rate, perSecond < 100 ? "  %.1f rows/s" : "  %.0f rows/s",
                  perSecond);
    text += rate;
    if (done < total) text += "  " + clockText((total - done) / perSecond) + " left";
  }
  if (errors > 0) text += "  " + counted(errors, "error", "errors");
  return text;
}

std::string stoppingText(long long underWay) {
  if (underWay <= 0) return "stopping; no row is under way";
  return "stopping: " + counted(underWay, "row under way is", "rows under way are") +
         " given up; --resume runs " + (underWay == 1 ? "it" : "them") + " again";
}

std::string summaryText(const RunTally& t) {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.1f s", t.seconds);
  std::string text = counted(t.written, "row", "rows") + " written to " + t.where + " in " +
                     seconds + ": " + std::to_string(t.ok) + " ok, " +
                     counted(t.errors, "error", "errors") + ", " +
                     counted(t.overflows, "overflow", "overflows");
  if (t.alreadyThere > 0) text += "; " + std::to_string(t.alreadyThere) + " were there already";
  if (t.skippedFiles > 0)
    text += "; " + counted(t.skippedFiles, "file", "files") +
            " of the folders skipped (not .rcp, .RCP or .sm)";
  if (t.foldersNotEntered > 0)
    text += "; " + counted(t.foldersNotEntered, "sub-folder", "sub-folders") +
            " not entered (--recursive enters them)";
  return text;
}

std::string estimateText(double seconds) {
  char text[48];
  // Rounded up and at least 1, so 0.2 gives "about 1 s"; 600 gives "about 10 min" and 9000 "about
  // 2.5 h".
  if (seconds < 90)
    std::snprintf(text, sizeof text, "about %.0f s", std::max(1.0, std::ceil(seconds)));
  else if (seconds < 5400)
    std::snprintf(text, sizeof text, "about %.0f min", seconds / 60);
  else
    std::snprintf(text, sizeof text, "about %.1f h", seconds / 3600);
  return text;
}

void startProgress(ProgressLine& progress, const ProgressView& view, long long total) {
  progress.view = view;
  progress.total = total;
  progress.start = Clock::now();
  // With nothing to show or watch no thread is started, and stopProgress returns at once. A
  // started thread holds a reference, so progress must outlive it, until stopProgress has joined
  // it.
  progress.running = view.terminal || view.plainEvery > 0 || view.stop;
  if (progress.running)
    progress.watcher = std::thread([&progress] { watchUntilStopped(progress); });
}

void rowStarted(ProgressLine& progress) { ++progress.started; }

void rowFinished(ProgressLine& progress, bool failed) {
  ++progress.done;
  if (failed) ++progress.errors;
}

void stopProgress(ProgressLine& progress) {
  if (!progress.running) return;
  {
    std::lock_guard<std::mutex> held(progress.lock);
    // Set under the lock, so the change cannot fall between the watcher's test of the predicate
    // and its sleep, where the notification would be missed.
    progress.stopping = true;
  }
  progress.wake.notify_all();
  progress.watcher.join();
  progress.running = false;
  const bool stopped = progress.view.stop && *progress.view.stop;
  // After the join stopSaid can be read without the lock. A stop raised after the watcher's last
  // look is still announced here, and a stopped run gets that notice instead of a last progress
  // line.
  if (stopped && !progress.stopSaid) sayStopping(progress);
  if (progress.view.terminal && !stopped) draw(progress, "\n");
  if (progress.view.plainEvery > 0 && !stopped)
    say(progress, progress.view.program + ": " + currentText(progress) + "\n");
}

}  // namespace srcpsp
