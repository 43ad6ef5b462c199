// A scenario's [[faults]] made real on a power-on: each entry whose time
// falls in it switches the board's models (or the engine) at its moment and
// back at its end. The transmitter's link faults are already in the
// scenario's transmitter events and need nothing here.
#pragma once

#include <vector>

#include "flight/flight.h"
#include "world/scenario_faults.h"

namespace sim {

// `starts_at_s`, `ends_at_s`: the flight times this power-on spans.
// Throws std::runtime_error for a fault the engine cannot make (an
// undefined instruction on the native engine, a function the image lacks).
void inject_scenario_faults(const std::vector<FaultEntry>& faults, PowerOnAccess& access, double starts_at_s, double ends_at_s);

}  // namespace sim
