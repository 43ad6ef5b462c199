/*
 * Derives events from a flight's log by comparing each row with the one before and carrying the
 * flight's state along. The first row has nothing to compare with, so it gives no link, mode or
 * rate set events. A landing is dated back to when the craft got low, so the list may be out of
 * time order and callers that need order must sort it.
 */
#include "flight/flight_timeline.h"

namespace sim {

namespace {

bool motors_running(const LogRow& row) {
  for (double duty : row.motor_duty)
    if (duty > 0) return true;
  return false;
}

}  // namespace

std::vector<TimelineEvent> timeline_from_log(const std::vector<LogRow>& rows, const TimelineThresholds& limits) {
  std::vector<TimelineEvent> events;
  if (rows.empty()) return events;
  const LogRow* prev = nullptr;
  bool airborne = false, ran = false;
  int direction = 0;
  double low_since = -1;  // since when the craft has been low, or -1
  for (const LogRow& row : rows) {
    double t = row.t_s;
    if (prev) {
      if (row.rxmode != prev->rxmode) events.emplace_back(t, row.rxmode == kRxModeBound ? EventKind::bound : EventKind::binding);
      if (row.failsafe != prev->failsafe)
        events.emplace_back(t, row.failsafe ? EventKind::link_lost : EventKind::link_back);
      if (row.switches[0] != prev->switches[0]) events.emplace_back(t, EventKind::mode_change, row.switches[0] ? 1 : 0);
      if (row.switches[1] != prev->switches[1])
        events.emplace_back(t, EventKind::rate_set, row.switches[1] ? 1 : 0);
    }
    if (!ran && motors_running(row)) {
      ran = true;
      events.emplace_back(t, EventKind::motors_running);
    }
    int d = common_direction(row);
    // A row without a common direction keeps the last one, so stopping and restarting the same way
    // adds no event.
    if (d != 0 && d != direction) {
      events.emplace_back(t, EventKind::direction_change, d);
      direction = d;
    }
    if (!airborne && row.altitude_m > limits.airborne_m) {
      airborne = true;
      low_since = -1;
      events.emplace_back(t, EventKind::airborne);
    } else if (airborne) {
      // Between landed_m and airborne_m nothing changes state, but a bounce to landed_m or higher
      // restarts the wait.
      if (row.altitude_m < limits.landed_m) {
        if (low_since < 0) low_since = t;
        if (t - low_since >= limits.landed_for_s) {
          airborne = false;
          events.emplace_back(low_since, EventKind::landed);
        }
      } else {
        low_since = -1;
      }
    }
    prev = &row;
  }
  return events;
}

}  // namespace sim
