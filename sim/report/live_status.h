// The state of a live flight as one line for a terminal:
// "  12.34 s  bound  armed  level  alt 1.23 m  3.92 V  R +0.00 P +0.00 Y +0.00 T 0.64  tx on  gamepad Xbox pad".
//
// It reads the rows and timeline events the flight streams as it goes
// (flight.h LivePilot); the pilot's side adds what only it knows (the
// transmitter's power switch, the input device).
#pragma once

#include <cstdio>
#include <string>

#include "flight/log_row.h"
#include "flight/timeline_event.h"

namespace sim {

class LiveStatus {
 public:
  void row(const LogRow& row) { row_ = row; }
  void event(const TimelineEvent& event);
  std::string text(bool transmitter_on, const std::string& input) const;

 private:
  LogRow row_;
  bool armed_ = false;
  bool level_mode_ = false;
};

// Rewrites one line of a terminal in place: at most every `period_s` of the
// wall clock, and whenever `force` asks; wiped by finish().
class StatusLine {
 public:
  StatusLine(std::FILE* out, double period_s) : out_(out), period_s_(period_s) {}
  // `now_s`: the wall clock in seconds.
  void show(const std::string& text, double now_s, bool force = false);
  void finish();

 private:
  std::FILE* out_;
  double period_s_;
  double shown_at_s_ = -1e300;
  size_t width_ = 0;
};

}  // namespace sim
