#include "experiment/progress_line.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>

namespace srcpsp {
namespace {

constexpr auto redrawInterval = std::chrono::milliseconds(250);

std::string clockText(double seconds) {
  const long long s = static_cast<long long>(std::llround(seconds));
  char text[48];
  if (s >= 3600)
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  else
    std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
  return text;
}

void draw(ProgressLine& progress, const char* end) {
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - progress.start).count();
  const std::string line =
      "\r\033[K" + progressText(progress.done, progress.total, progress.errors, seconds) + end;
  [[maybe_unused]] const ssize_t written = ::write(progress.fd, line.data(), line.size());
}

void drawUntilStopped(ProgressLine& progress) {
  std::unique_lock<std::mutex> held(progress.lock);
  while (!progress.stopping) {
    draw(progress, "");
    progress.wake.wait_for(held, redrawInterval, [&] { return progress.stopping; });
  }
}

}  // namespace

std::string progressText(long long done, long long total, long long errors, double seconds) {
  std::string text = std::to_string(done) + "/" + std::to_string(total) + " rows";
  char rate[32] = "";
  if (seconds > 0.0 && done > 0) {
    const double perSecond = done / seconds;
    std::snprintf(rate, sizeof rate, perSecond < 100 ? "  %.1f rows/s" : "  %.0f rows/s",
                  perSecond);
    text += rate;
    if (done < total) text += "  " + clockText((total - done) / perSecond) + " left";
  }
  if (errors > 0) text += "  " + std::to_string(errors) + (errors == 1 ? " error" : " errors");
  return text;
}

void startProgress(ProgressLine& progress, bool on, long long total) {
  progress.on = on;
  progress.total = total;
  progress.start = std::chrono::steady_clock::now();
  if (on) progress.drawer = std::thread([&progress] { drawUntilStopped(progress); });
}

void rowFinished(ProgressLine& progress, bool failed) {
  ++progress.done;
  if (failed) ++progress.errors;
}

void stopProgress(ProgressLine& progress) {
  if (!progress.on) return;
  {
    std::lock_guard<std::mutex> held(progress.lock);
    progress.stopping = true;
  }
  progress.wake.notify_all();
  progress.drawer.join();
  draw(progress, "\n");
  progress.on = false;
}

}  // namespace srcpsp
