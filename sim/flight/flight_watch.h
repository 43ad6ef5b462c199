// Watches a running board and its firmware for the moments a person watching
// the craft, or an engineer on the bench, would note: start-up finished,
// arming, the LED pattern changing, a calibration record written, a blink
// code; and keeps the loop period figures.
#pragma once

#include <cstdint>
#include <string>

#include "board/board.h"
#include "devices/status_leds.h"
#include "engines/engine.h"
#include "flight/flight.h"

namespace sim {

class FlightWatch {
 public:
  // `t0`: the flight time at which this power-on began.
  FlightWatch(Board& board, FirmwareView& firmware, FlightRecord& record, double t0);

  void add(TimelineEvent event);
  // Once per millisecond of board time, at flight time `t`.
  void check(double t);
  // At the end of the power-on.
  void finish(double t);

 private:
  void check_leds(double t);
  void check_calibration(double t);

  Board& board_;
  FirmwareView& firmware_;
  FlightRecord& record_;
  double t0_;
  bool loop_running_ = false;
  int armed_ = 0;
  int erases_seen_ = 0;
  int words_at_erase_ = 0;
  int words_seen_ = 0;
  size_t stray_stores_seen_ = 0;
  bool record_pending_ = false;
  double loop_sum_us_ = 0;
  uint64_t ticks_ = 0;
  LedPattern shown_;
  LedPattern candidate_;
  int candidate_checks_ = 0;
  bool pattern_reported_ = false;
};

}  // namespace sim
