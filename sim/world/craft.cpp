#include "world/craft.h"

#include <algorithm>
#include <cmath>

#include "world/craft_frame.h"

namespace sim {

namespace {

RigidBodyProperties body_properties(const CraftParameters& p) {
  return {p.mass_kg, Eigen::Vector3d(p.inertia_kg_m2[0], p.inertia_kg_m2[1], p.inertia_kg_m2[2]), p.gravity_m_s2,
          p.ground_settle_time_s};
}

}  // namespace

Craft::Craft(const CraftParameters& params)
    : params_(params),
      curve_(fit_motor_curve(params.motor, kMotors, params.gravity_m_s2)),
      motors_{Motor(curve_, params.motor, PropellerSpin::clockwise),
              Motor(curve_, params.motor, PropellerSpin::counter_clockwise),
              Motor(curve_, params.motor, PropellerSpin::counter_clockwise),
              Motor(curve_, params.motor, PropellerSpin::clockwise)},
      battery_(params.battery),
      body_(body_properties(params)) {
  const double offset = params.arm_length_m / std::sqrt(2.0);
  motor_positions_ = {Eigen::Vector3d(offset, -offset, 0), Eigen::Vector3d(offset, offset, 0),
                      Eigen::Vector3d(-offset, -offset, 0), Eigen::Vector3d(-offset, offset, 0)};
}

void Craft::set_rotor_speeds(double speed_rad_s) {
  for (Motor& motor : motors_) motor.set_speed(speed_rad_s);
}

void Craft::step(double dt_s, const std::array<MotorDrive, kMotors>& drives) {
  if (!(dt_s > 0)) return;
  const double steps = std::max(1.0, std::ceil(dt_s / params_.step_s - 1e-9));
  const double h = dt_s / steps;
  for (int i = 0; i < static_cast<int>(steps); ++i) substep(h, drives);
}

void Craft::substep(double h, const std::array<MotorDrive, kMotors>& drives) {
  // The battery current follows the motors' present speeds; the motors then
  // run on the terminal voltage it leaves.
  double current = params_.battery.electronics_current_a;
  for (int i = 0; i < kMotors; ++i) current += motors_[i].battery_current(drives[i].signed_fraction());
  battery_.draw(current, h);
  const double supply = battery_.terminal_voltage();
  for (int i = 0; i < kMotors; ++i) motors_[i].step(h, drives[i].signed_fraction(), supply);

  const Wrench rotors = rotor_wrench();
  const Disturbances::Push push = disturbances_.over(time_s_, time_s_ + h);
  const RigidBodyState& s = body_.state();
  const Eigen::Vector3d force_world =
      s.attitude * rotors.force_n - params_.linear_drag_n_per_m_s * s.velocity + push.force_world_n;
  body_.step(h, force_world, rotors.torque_nm + push.torque_body_nm);
  time_s_ += h;
}

Craft::Wrench Craft::rotor_wrench() const {
  Wrench wrench;
  for (int i = 0; i < kMotors; ++i) {
    const Eigen::Vector3d thrust(0, 0, motors_[i].thrust());
    wrench.force_n += thrust;
    wrench.torque_nm += motor_positions_[i].cross(thrust) + Eigen::Vector3d(0, 0, motors_[i].reaction_torque());
  }
  return wrench;
}

MotionSample Craft::motion_sample() const {
  MotionSample sample;
  sample.rate_rad_s = sensor_axes(body_.state().body_rate);
  sample.specific_force_g = sensor_axes(body_.specific_force_body() / params_.gravity_m_s2);
  return sample;
}

}  // namespace sim
