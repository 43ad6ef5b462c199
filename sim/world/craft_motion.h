// The craft's physics as the motion sensor's source of motion.
#pragma once

#include "devices/motion_source.h"
#include "world/craft.h"

namespace sim {

// The craft is stepped by its owner up to the board's time; the sensor reads
// the motion of its latest step, with the rotors' vibration at the moment it
// samples (the craft's clock and the board's both start at its power-on).
class CraftMotion : public MotionSource {
 public:
  explicit CraftMotion(const Craft& craft) : craft_(craft) {}
  MotionSample sample(double seconds) override { return craft_.motion_sample(seconds); }

 private:
  const Craft& craft_;
};

}  // namespace sim
