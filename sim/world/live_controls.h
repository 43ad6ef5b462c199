// What a live pilot holds: the transmitter's sticks and switches, and its
// power switch. A live flight records each change with the flight time it
// took effect, so that the flight can be written as a scenario whose pilot
// does the same (flight/live_scenario.h).
#pragma once

#include "world/pilot.h"

namespace sim {

struct PilotControls {
  StickState sticks;
  bool transmitter_on = false;
  bool operator==(const PilotControls&) const = default;
};

// The controls from `t_s` of the flight on.
struct PilotChange {
  double t_s = 0;
  PilotControls controls;
  bool operator==(const PilotChange&) const = default;
};

}  // namespace sim
