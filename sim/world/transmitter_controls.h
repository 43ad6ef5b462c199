// The pilot's hands on a Bayang transmitter: sticks and switches into its
// channels, and the scenario's link state into its power and link faults.
//
// Switches: `level` is the flip button's bit (byte 2 bit 3), `high_rate` the
// expert setting (byte 1 = 0xFA), `headless` byte 2 bit 1 and `return_home`
// byte 2 bit 0.
#pragma once

#include "world/bayang_transmitter.h"
#include "world/pilot.h"
#include "world/scenario_events.h"

namespace sim {

BayangSticks bayang_sticks(const StickState& state);
BayangSwitches bayang_switches(const StickState& state);

// Sticks and switches as the pilot holds them now.
void apply_pilot(BayangTransmitter& transmitter, const StickState& state);
// Power (switched only when it changes, so a bind phase is not restarted) and link faults.
void apply_link(BayangTransmitter& transmitter, const LinkState& link);

}  // namespace sim
