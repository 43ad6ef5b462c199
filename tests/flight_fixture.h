// Helpers for system tests that fly the whole firmware on the board.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "flight/flight.h"
#include "world/flight_timeline.h"
#include "world/scenario.h"

inline sim::Scenario scenario_from(const std::string& toml) { return sim::parse_scenario(toml, "test.toml"); }

inline sim::Scenario shipped_scenario(const std::string& name) {
  return sim::load_scenario(std::string(NANOQUAD_SOURCE_DIR) + "/scenarios/" + name + ".toml");
}

// The first event whose text starts with `text`, after `after` seconds:
// among the board's events and those the log shows.
inline std::optional<double> event_at(const sim::FlightRecord& r, const std::string& text, double after = -1) {
  std::vector<sim::TimelineEvent> all = sim::timeline_from_log(r.rows);
  all.insert(all.end(), r.events.begin(), r.events.end());
  std::optional<double> first;
  for (const sim::TimelineEvent& e : all) {
    if (e.t_s > after && e.what.rfind(text, 0) == 0 && (!first || e.t_s < *first)) first = e.t_s;
  }
  return first;
}

// The first log row at or after `t`.
inline const sim::LogRow& row_at(const sim::FlightRecord& r, double t) {
  for (const sim::LogRow& row : r.rows) {
    if (row.t_s >= t) return row;
  }
  return r.rows.back();
}

inline bool motors_stopped(const sim::LogRow& row) {
  for (double d : row.motor_duty) {
    if (d != 0) return false;
  }
  return true;
}

// Every row from `from` on has all four motors undriven.
inline bool motors_stopped_from(const sim::FlightRecord& r, double from) {
  for (const sim::LogRow& row : r.rows) {
    if (row.t_s >= from && !motors_stopped(row)) return false;
  }
  return true;
}

