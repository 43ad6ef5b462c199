// A live flight written as a scenario: the scenario it was flown from, with
// the live pilot in place of the scenario's. Its [[sticks]] and [[switches]]
// keyframes and its transmitter's power events are the pilot's controls as
// they changed, each at the flight time it took effect, so that the scenario
// flown again without a live pilot gives the same log.
#pragma once

#include <string>
#include <vector>

#include "flight/flight.h"
#include "world/scenario.h"

namespace sim {

struct LiveFlightSource {
  std::string path;                          // the scenario file flown
  std::vector<ScenarioOverride> overrides;   // the values given in place of the file's own
  const Scenario& flown;                     // the scenario as flown (the tool's own options applied)
};

// The scenario file's text. The file's other sections stay as they were,
// except what belonged to its pilot or its flight: [[sticks]], [[switches]],
// [[altitude_hold]], [[gestures]], the transmitter's power (and the
// transmitter_off faults, which a live pilot's power replaces) and [expect],
// which describes the scenario's own flight. Throws ScenarioError when the
// file cannot be read again.
std::string live_scenario_text(const LiveFlightSource& source, const FlightRecord& record);

}  // namespace sim
