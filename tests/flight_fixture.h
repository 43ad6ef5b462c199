// Helpers for system tests that fly the whole firmware on the board.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

#include "flight/flight.h"
#include "flight/flight_queries.h"
#include "world/flight_timeline.h"
#include "world/scenario.h"

inline sim::Scenario scenario_from(const std::string& toml) { return sim::parse_scenario(toml, "test.toml"); }

inline sim::Scenario shipped_scenario(const std::string& name) {
  return sim::load_scenario(std::string(NANOQUAD_SOURCE_DIR) + "/scenarios/" + name + ".toml");
}

// What the record shows: sim/flight/flight_queries.h.
using sim::event_at;
using sim::motors_stopped;
using sim::motors_stopped_from;
using sim::row_at;

// The first LED pattern noted after `after` that flashes with dark and lit
// times (milliseconds of real time) inside the given ranges: the patterns of
// the acknowledgement (50 off, 50 on), of failsafe (469, 31) and of a low
// battery (250, 250) are far apart, so a range tells them apart.
struct MsRange {
  double lo, hi;
};
inline std::optional<double> flashing_noted(const sim::FlightRecord& r, double after, MsRange off, MsRange on) {
  for (const sim::TimelineEvent& e : r.events) {
    double off_ms = 0, on_ms = 0;
    if (e.t_s > after && std::sscanf(e.what.c_str(), "LEDs: %lf ms off, %lf ms on", &off_ms, &on_ms) == 2 &&
        off_ms >= off.lo && off_ms <= off.hi && on_ms >= on.lo && on_ms <= on.hi) {
      return e.t_s;
    }
  }
  return std::nullopt;
}

// From the log: the first moment after `after` at which the LEDs light up
// after both were dark for at least `dark_s` seconds (the dark stretch itself
// starting after `after`).
inline std::optional<double> lit_after_dark(const sim::FlightRecord& r, double after, double dark_s) {
  double dark_from = -1;
  for (const sim::LogRow& row : r.rows) {
    if (row.t_s <= after) continue;
    const bool dark = row.led1 == 0 && row.led2 == 0;
    if (dark && dark_from < 0) dark_from = row.t_s;
    if (!dark) {
      if (dark_from >= 0 && row.t_s - dark_from >= dark_s) return row.t_s;
      dark_from = -1;
    }
  }
  return std::nullopt;
}
