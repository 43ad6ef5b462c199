// A progress line for long flights:
// "flying demo: 12.3 of 40.0 s (31 %), about 8 s left".
//
// The time left is estimated from the wall-clock time the flight has taken
// so far, once a second of it has passed.
// Shown only on a terminal and only for flights longer than a few seconds,
// redrawn in place when the shown tenth of a second changes, and wiped when
// the flight ends, so logs and pipes never see it.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

namespace sim {

class ProgressLine {
 public:
  static constexpr double kShowAbove_s = 3.0;

  // Seconds of wall-clock time from any fixed moment.
  using WallClock = std::function<double()>;
  static double steady_seconds();

  // On stderr, shown when stderr is a terminal. `label`: what flies ("demo").
  static ProgressLine on_stderr(std::string label, double total_s);

  ProgressLine(std::string label, double total_s, std::FILE* out, bool out_is_terminal,
               WallClock wall = steady_seconds);
  ~ProgressLine() { finish(); }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;
  ProgressLine(ProgressLine&& other) noexcept;
  ProgressLine& operator=(ProgressLine&&) = delete;

  bool shown() const { return shown_; }
  // Simulated time flown so far.
  void update(double t_s);
  // Wipes the line; later updates draw nothing.
  void finish();

 private:
  std::string label_;
  double total_s_;
  std::FILE* out_;
  bool shown_;
  WallClock wall_;
  double wall_start_s_;
  long last_tenths_ = -1;
  bool drawn_ = false;
};

}  // namespace sim
