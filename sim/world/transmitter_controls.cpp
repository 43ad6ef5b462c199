#include "world/transmitter_controls.h"

namespace sim {

BayangSticks bayang_sticks(const StickState& state) {
  BayangSticks sticks;
  sticks.roll = state.roll;
  sticks.pitch = state.pitch;
  sticks.yaw = state.yaw;
  sticks.throttle = state.throttle;
  return sticks;
}

BayangSwitches bayang_switches(const StickState& state) {
  BayangSwitches switches;
  switches.flip = state.level;
  switches.expert = state.high_rate;
  switches.bit1 = state.headless;
  switches.bit0 = state.return_home;
  return switches;
}

void apply_pilot(BayangTransmitter& transmitter, const StickState& state) {
  transmitter.set_sticks(bayang_sticks(state));
  transmitter.set_switches(bayang_switches(state));
}

void apply_link(BayangTransmitter& transmitter, const LinkState& link) {
  if (link.powered && !transmitter.powered()) transmitter.power_on();
  if (!link.powered && transmitter.powered()) transmitter.power_off();
  transmitter.set_loss_share(link.packet_loss);
  transmitter.set_corruption_share(link.corruption);
  transmitter.set_wrong_checksum(link.wrong_checksum);
}

}  // namespace sim
