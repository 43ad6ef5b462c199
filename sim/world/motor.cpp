#include "world/motor.h"

#include <cmath>
#include <stdexcept>

namespace sim {

double MotorCurve::steady_speed(double effective_v) const {
  // The positive root of kr w^2 + ke w - V = 0, in the form that stays exact
  // as V goes to zero.
  const double v = std::fabs(effective_v);
  const double w = 2 * v / (back_emf_v_s + std::sqrt(back_emf_v_s * back_emf_v_s + 4 * load_drop_v_s2 * v));
  return effective_v < 0 ? -w : w;
}

MotorCurve fit_motor_curve(const MotorParameters& params, int motor_count, double gravity_m_s2) {
  const ThrustMeasurement& low = params.thrust_points[0];
  const ThrustMeasurement& high = params.thrust_points[1];
  const double thrust_low_n = low.total_thrust_g * 1e-3 * gravity_m_s2 / motor_count;
  const double thrust_high_n = high.total_thrust_g * 1e-3 * gravity_m_s2 / motor_count;
  const double v_low = low.duty * low.supply_v;
  const double v_high = high.duty * high.supply_v;
  if (!(thrust_low_n > 0 && thrust_high_n > thrust_low_n && v_high > v_low && v_low > 0))
    throw std::invalid_argument("motor thrust points must rise with effective voltage");

  MotorCurve curve;
  const double w_high = params.speed_at_upper_point_rad_s;
  curve.thrust_n_per_rad2_s2 = thrust_high_n / (w_high * w_high);
  const double w_low = w_high * std::sqrt(thrust_low_n / thrust_high_n);
  // Solve [w_low w_low^2; w_high w_high^2] [ke; kr] = [v_low; v_high].
  const double det = w_low * w_high * (w_high - w_low);
  curve.back_emf_v_s = (v_low * w_high * w_high - v_high * w_low * w_low) / det;
  curve.load_drop_v_s2 = (w_low * v_high - w_high * v_low) / det;
  if (!(curve.back_emf_v_s > 0 && curve.load_drop_v_s2 >= 0))
    throw std::invalid_argument("motor thrust points give no physical motor curve");
  curve.load_current_a_s2 = curve.load_drop_v_s2 / params.circuit_resistance_ohm;
  return curve;
}

Motor::Motor(const MotorCurve& curve, const MotorParameters& params, PropellerSpin spin)
    : curve_(curve),
      drag_torque_per_thrust_m_(params.drag_torque_per_thrust_m),
      time_constant_s_(params.time_constant_s),
      spin_(spin) {}

void Motor::step(double dt_s, double signed_fraction, double supply_v) {
  const double target = curve_.steady_speed(signed_fraction * supply_v);
  // Exact for an input held over the step, so the lag does not depend on dt.
  speed_rad_s_ += (target - speed_rad_s_) * -std::expm1(-dt_s / time_constant_s_);
}

double Motor::battery_current(double signed_fraction) const {
  return std::fabs(signed_fraction) * curve_.load_current_a_s2 * speed_rad_s_ * speed_rad_s_;
}

double Motor::reaction_torque() const {
  // A propeller turning counter-clockwise (seen from above) is slowed by a
  // clockwise drag torque, which the motor passes on to the craft.
  const double drag = drag_torque_per_thrust_m_ * thrust();
  return spin_ == PropellerSpin::counter_clockwise ? -drag : drag;
}

}  // namespace sim
