// What a scenario does to the transmitter, the board and the craft, apart
// from the pilot's sticks: the transmitter's power and link quality, pushes on
// the craft (as the craft's disturbance pulses), and power cycles of the board.
#pragma once

#include <vector>

#include "world/disturbances.h"
#include "world/scenario.h"

namespace sim {

struct LinkState {
  bool powered = false;
  double packet_loss = 0, corruption = 0;
  bool wrong_checksum = false;
};

class ScenarioEvents {
 public:
  explicit ScenarioEvents(const Scenario& scenario);

  // The transmitter at time t: on from its power-on time, then as the events say.
  LinkState link_at(double t) const;
  // The scenario's disturbances as pulses for the craft, timed on scenario time.
  std::vector<DisturbancePulse> disturbance_pulses() const;
  // False while a power cycle holds the board off.
  bool board_powered_at(double t) const;
  // Times the board is switched on again, in order.
  std::vector<double> power_on_times() const;

 private:
  TransmitterPlan transmitter_;
  std::vector<Disturbance> disturbances_;
  std::vector<PowerCycle> power_cycles_;
};

}  // namespace sim
