/*
 * Draws a one-line flight progress display and erases it at the end. Whether it is shown is
 * decided at construction, and updates return at once when it is not. The last drawn tenth limits
 * redrawing, and a separate flag records whether there is a line to wipe.
 */
#include "world/progress.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

namespace sim {

double ProgressLine::steady_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

ProgressLine ProgressLine::on_stderr(std::string label, double total_s) {
  return ProgressLine(std::move(label), total_s, stderr, isatty(STDERR_FILENO) == 1);
}

ProgressLine::ProgressLine(std::string label, double total_s, std::FILE* out, bool out_is_terminal, WallClock wall)
    : label_(std::move(label)),
      total_s_(total_s),
      out_(out),
      shown_(out_is_terminal && total_s > kShowAbove_s),
      wall_(std::move(wall)),
      wall_start_s_(wall_()) {}

// The source is silenced below, or its destructor would wipe the line that now belongs to the new
// object.
ProgressLine::ProgressLine(ProgressLine&& other) noexcept
    : label_(std::move(other.label_)),
      total_s_(other.total_s_),
      out_(other.out_),
      shown_(other.shown_),
      wall_(std::move(other.wall_)),
      wall_start_s_(other.wall_start_s_),
      last_tenths_(other.last_tenths_),
      drawn_(other.drawn_) {
  other.shown_ = false;
  other.drawn_ = false;
}

void ProgressLine::update(double t_s) {
  if (!shown_) return;
  t_s = std::clamp(t_s, 0.0, total_s_);
  // Times of 12.30 and 12.34 s both give 123, so the second draws nothing.
  long tenths = std::lround(std::floor(t_s * 10.0));
  if (tenths == last_tenths_) return;
  last_tenths_ = tenths;
  int percent = static_cast<int>(std::floor(100.0 * t_s / total_s_));
  std::fprintf(out_, "\r\033[Kflying %s: %.1f of %.1f s (%d %%)", label_.c_str(), tenths / 10.0, total_s_, percent);
  double taken_s = wall_() - wall_start_s_;
  // Assumes the pace so far continues: 10 s taken for 12 of 40 s leaves 10 * 28 / 12, about 23 s.
  // Requiring t_s above 0 avoids a division by zero.
  if (taken_s >= 1.0 && t_s > 0) {
    double left_s = taken_s * (total_s_ - t_s) / t_s;
    if (left_s >= 60) std::fprintf(out_, ", about %ld min %02ld s left", std::lround(left_s) / 60, std::lround(left_s) % 60);
    else std::fprintf(out_, ", about %ld s left", std::lround(left_s));
  }
  std::fflush(out_);
  drawn_ = true;
}

void ProgressLine::finish() {
  if (drawn_) {
    std::fprintf(out_, "\r\033[K");
    std::fflush(out_);
  }
  drawn_ = false;
  shown_ = false;
}

}  // namespace sim
