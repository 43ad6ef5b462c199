#include "world/altitude_hold.h"

#include <algorithm>

namespace sim {

void AltitudeHold::start(double t, double altitude_m, double climb_rate_m_s, const CraftView& craft) {
  goal_m_ = altitude_m > 0 ? altitude_m : kBelowGround_m;
  climb_rate_m_s_ = climb_rate_m_s;
  target_m_ = std::max(craft.altitude_m, 0.0);
  integral_ = 0;
  last_t_ = t;
  landed_ = false;
}

void AltitudeHold::retarget(double altitude_m, double climb_rate_m_s) {
  goal_m_ = altitude_m > 0 ? altitude_m : kBelowGround_m;
  climb_rate_m_s_ = climb_rate_m_s;
  landed_ = false;
}

double AltitudeHold::throttle_stick(double t, const CraftView& craft) {
  double dt = std::max(t - last_t_, 0.0);
  last_t_ = t;

  double step = climb_rate_m_s_ * dt;
  double target_speed = 0;
  if (goal_m_ > target_m_) {
    target_m_ = std::min(goal_m_, target_m_ + step);
    target_speed = target_m_ < goal_m_ ? climb_rate_m_s_ : 0.0;
  } else if (goal_m_ < target_m_) {
    target_m_ = std::max(goal_m_, target_m_ - step);
    target_speed = target_m_ > goal_m_ ? -climb_rate_m_s_ : 0.0;
  }

  // Landing: once the target is on the ground and so is the craft, the thumb
  // lets the stick back to centre and the motors stop.
  if (goal_m_ < 0 && target_m_ < 0 && craft.altitude_m <= kTouchdown_m) landed_ = true;
  if (landed_) return kIdleStick;

  double error = target_m_ - craft.altitude_m;
  double command = hover_command_ + kP * error + kD * (target_speed - craft.vertical_speed_m_s) + integral_;
  double stick = stick_for_command(command);
  // The integral only grows while the stick is free to follow it.
  bool saturated = (stick >= kStickMax && error > 0) || (stick <= kStickMin && error < 0);
  if (!saturated) integral_ = std::clamp(integral_ + kI * error * dt, -kIntegralLimit, kIntegralLimit);
  return std::clamp(stick, kStickMin, kStickMax);
}

}  // namespace sim
