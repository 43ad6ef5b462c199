// Small helpers shared by the craft physics tests.
#pragma once

#include <array>

#include "world/craft.h"

namespace craft_test {

inline std::array<sim::MotorDrive, 4> all_motors(double fraction, int direction = sim::MotorDrive::upright) {
  const sim::MotorDrive drive{fraction, direction};
  return {drive, drive, drive, drive};
}

// The duty at which four settled motors on `supply_v` lift `mass_kg`, found
// on the fitted curve by bisection.
inline double hover_duty(const sim::MotorCurve& curve, double supply_v, double mass_kg, double gravity) {
  double low = 0, high = 1;
  for (int i = 0; i < 60; ++i) {
    const double duty = (low + high) / 2;
    (4 * curve.thrust(curve.steady_speed(duty * supply_v)) < mass_kg * gravity ? low : high) = duty;
  }
  return (low + high) / 2;
}

inline constexpr double kStepForTouchdown = 0.00025;

// Steps `craft` for `seconds` in control-loop periods of 1 ms.
inline void fly(sim::Craft& craft, double seconds, const std::array<sim::MotorDrive, 4>& drives) {
  const int loops = static_cast<int>(seconds * 1000 + 0.5);
  for (int i = 0; i < loops; ++i) craft.step(0.001, drives);
}

}  // namespace craft_test
