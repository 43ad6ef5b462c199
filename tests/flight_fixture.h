// Helpers for system tests that fly the whole firmware on the board.
#pragma once

#include <gtest/gtest.h>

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
