// The craft's physics as the motion sensor's source of motion.
#pragma once

#include "devices/motion_source.h"
#include "world/craft.h"

namespace sim {

// The craft is stepped by its owner up to the board's time; the sensor reads
// the motion of its latest step.
class CraftMotion : public MotionSource {
 public:
  explicit CraftMotion(const Craft& craft) : craft_(craft) {}
  MotionSample sample(double) override { return craft_.motion_sample(); }

 private:
  const Craft& craft_;
};

}  // namespace sim
