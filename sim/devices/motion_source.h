// What the motion sensor senses, in the sensor's own axes (sensor X toward
// the craft's back, Y toward its right, Z up): the angular rate and the
// specific force (what an accelerometer measures: acceleration minus gravity,
// so a craft at rest reads +1 g on an up-pointing axis).
#pragma once

#include <array>

namespace sim {

struct MotionSample {
  std::array<double, 3> rate_rad_s{};           // about sensor X, Y, Z
  std::array<double, 3> specific_force_g{0, 0, 1};  // along sensor X, Y, Z, in g
};

// Whatever moves the sensor: a still bench, a scripted motion, the craft's physics.
class MotionSource {
 public:
  virtual ~MotionSource() = default;
  // The motion at the time of `seconds` of board time.
  virtual MotionSample sample(double seconds) = 0;
};

// A craft at rest, level and upright.
class StillMotion : public MotionSource {
 public:
  MotionSample sample(double) override { return MotionSample{}; }
};

}  // namespace sim
