#include "world/scenario_events.h"

namespace sim {

ScenarioEvents::ScenarioEvents(const Scenario& scenario)
    : transmitter_(scenario.transmitter), disturbances_(scenario.disturbances), power_cycles_(scenario.power_cycles) {}

LinkState ScenarioEvents::link_at(double t) const {
  LinkState link;
  link.powered = transmitter_.power_on_s && t >= *transmitter_.power_on_s;
  for (const TransmitterEvent& e : transmitter_.events) {
    if (e.at > t) break;
    if (e.powered) link.powered = *e.powered;
    if (e.packet_loss) link.packet_loss = *e.packet_loss;
    if (e.corruption) link.corruption = *e.corruption;
    if (e.wrong_checksum) link.wrong_checksum = *e.wrong_checksum;
  }
  return link;
}

Push ScenarioEvents::push_at(double t) const {
  Push push;
  for (const Disturbance& d : disturbances_) {
    if (t < d.at || t >= d.at + d.duration_s) continue;
    for (size_t i = 0; i < 3; ++i) {
      push.torque_nm[i] += d.torque_nm[i];
      push.force_n[i] += d.force_n[i];
    }
  }
  return push;
}

bool ScenarioEvents::board_powered_at(double t) const {
  for (const PowerCycle& p : power_cycles_)
    if (t >= p.at && t < p.at + p.off_for_s) return false;
  return true;
}

std::vector<double> ScenarioEvents::power_on_times() const {
  std::vector<double> times{0.0};
  for (const PowerCycle& p : power_cycles_) times.push_back(p.at + p.off_for_s);
  return times;
}

}  // namespace sim
