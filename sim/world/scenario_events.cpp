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

std::vector<DisturbancePulse> ScenarioEvents::disturbance_pulses() const {
  std::vector<DisturbancePulse> pulses;
  for (const Disturbance& d : disturbances_) {
    DisturbancePulse pulse;
    pulse.start_s = d.at;
    pulse.duration_s = d.duration_s;
    pulse.force_world_n = Eigen::Vector3d(d.force_n[0], d.force_n[1], d.force_n[2]);
    pulse.torque_body_nm = Eigen::Vector3d(d.torque_nm[0], d.torque_nm[1], d.torque_nm[2]);
    pulses.push_back(pulse);
  }
  return pulses;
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
