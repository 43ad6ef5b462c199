// The pilot of a scenario: sticks and switches over time.
//
// Stick keyframes step or ramp each stick separately; switch keyframes set
// switches; during an altitude-hold segment the pilot works the throttle
// stick itself (see AltitudeHold) and the keyframes' throttle is ignored.
// Before a stick's first keyframe it rests: roll, pitch and yaw centred, the
// throttle stick at centre (idle), all switches off.
#pragma once

#include <optional>
#include <vector>

#include "world/altitude_hold.h"
#include "world/scenario.h"
#include "world/stick_channel.h"

namespace sim {

struct StickState {
  double roll = 0, pitch = 0, yaw = 0;  // -1..+1
  double throttle = 0.5;                // 0..1, centre idle
  bool level = false, high_rate = false, headless = false, return_home = false;
  bool operator==(const StickState&) const = default;
};

class Pilot {
 public:
  explicit Pilot(const Scenario& scenario);

  // The sticks and switches at time t; calls come with t never going back.
  StickState sticks_at(double t, const CraftView& craft);
  // True while an altitude-hold segment is active at t.
  bool holding_altitude(double t) const { return segment_at(t) >= 0; }

 private:
  // The index of the segment active at t, or -1.
  int segment_at(double t) const;

  StickChannel roll_{0}, pitch_{0}, yaw_{0}, throttle_{0.5};
  std::vector<SwitchKeyframe> switches_;
  std::vector<AltitudeHoldSegment> segments_;
  AltitudeHold hold_;
  int active_ = -1;
};

}  // namespace sim
