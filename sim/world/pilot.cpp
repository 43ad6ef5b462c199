/*
 * Turns a scenario's keyframes into stick and switch positions at a given time. Each query reads
 * the four channels, replays the switches and lets an active altitude-hold segment replace the
 * throttle. The previous query's segment is remembered, so a change of segment is acted on once.
 */
#include "world/pilot.h"

namespace sim {

Pilot::Pilot(const Scenario& scenario)
    : switches_(scenario.switches), segments_(scenario.altitude_hold), hold_(scenario.hover_command) {
  for (const StickKeyframe& k : scenario.sticks) {
    if (k.roll) roll_.add(k.at, *k.roll, k.ramp);
    if (k.pitch) pitch_.add(k.at, *k.pitch, k.ramp);
    if (k.yaw) yaw_.add(k.at, *k.yaw, k.ramp);
    if (k.throttle) throttle_.add(k.at, *k.throttle, k.ramp);
  }
}

int Pilot::segment_at(double t) const {
  for (size_t i = 0; i < segments_.size(); ++i)
    if (t >= segments_[i].from && t < segments_[i].until) return static_cast<int>(i);
  return -1;
}

StickState Pilot::sticks_at(double t, const CraftView& craft) {
  StickState s;
  s.roll = roll_.at(t);
  s.pitch = pitch_.at(t);
  s.yaw = yaw_.at(t);
  s.throttle = throttle_.at(t);
  // Later keyframes override earlier ones; stopping at the first future one relies on time order.
  for (const SwitchKeyframe& k : switches_) {
    if (k.at > t) break;
    if (k.level) s.level = *k.level;
    if (k.high_rate) s.high_rate = *k.high_rate;
    if (k.headless) s.headless = *k.headless;
    if (k.return_home) s.return_home = *k.return_home;
  }
  int segment = segment_at(t);
  if (segment != active_) {
    if (segment >= 0) {
      const AltitudeHoldSegment& hold = segments_[static_cast<size_t>(segment)];
      // Segments that touch exactly, such as 5 to 10 s and 10 to 20 s, retarget the running hold
      // instead of starting it again.
      bool continues = active_ >= 0 && segments_[static_cast<size_t>(active_)].until == hold.from;
      if (continues) hold_.retarget(hold.altitude_m, hold.climb_rate_m_s);
      else hold_.start(t, hold.altitude_m, hold.climb_rate_m_s, craft);
    }
    active_ = segment;
  }
  if (segment >= 0) {
    s.throttle = hold_.throttle_stick(t, craft);
    // Mirrored about the centre: 0.7 becomes 0.3.
    if (segments_[static_cast<size_t>(segment)].inverted) s.throttle = 1.0 - s.throttle;
  }
  return s;
}

}  // namespace sim
