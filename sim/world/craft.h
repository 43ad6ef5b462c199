// The whole craft: four motors with propellers, the battery that feeds them,
// the rigid body they carry, air drag and outside pushes.
//
// Motor layout in body axes (x left, y back, z up), each motor 46 mm from the
// centre on a diagonal:
//   motor 0 left-front   (+x, -y)  clockwise from above when pushing up
//   motor 1 left-back    (+x, +y)  counter-clockwise
//   motor 2 right-front  (-x, -y)  counter-clockwise
//   motor 3 right-back   (-x, +y)  clockwise
// More thrust on the left (0, 1) rolls the craft right; more at the back
// (1, 3) pitches the nose down; more on the counter-clockwise pair (1, 2)
// turns the craft clockwise from above, a yaw to the right.
#pragma once

#include <array>
#include <Eigen/Geometry>

#include "devices/motion_source.h"
#include "world/battery.h"
#include "world/craft_parameters.h"
#include "world/disturbances.h"
#include "world/motor.h"
#include "devices/motor_drive.h"
#include "world/rigid_body.h"

namespace sim {

class Craft {
 public:
  static constexpr int kMotors = 4;

  explicit Craft(const CraftParameters& params = CraftParameters{});

  // Advances by `dt_s` (split into equal steps of at most the parameter step)
  // with each motor driven as given, held over the interval.
  void step(double dt_s, const std::array<MotorDrive, kMotors>& drives);

  // Places the craft (rates and velocity as given); at z <= 0 it rests on the ground.
  void set_state(const RigidBodyState& state) { body_.set_state(state); }
  void add_disturbance(const DisturbancePulse& pulse) { disturbances_.add(pulse); }
  // Sets every rotor turning at `speed_rad_s` (signed, + pushes up), e.g. to start in the air.
  void set_rotor_speeds(double speed_rad_s);

  const RigidBodyState& state() const { return body_.state(); }
  bool on_ground() const { return body_.on_ground(); }
  // Seconds since the craft was made: the sum of its steps. Disturbance
  // pulses are timed on this clock.
  double time_s() const { return time_s_; }
  const Motor& motor(int index) const { return motors_[static_cast<size_t>(index)]; }
  Battery& battery() { return battery_; }
  const Battery& battery() const { return battery_; }
  // The battery's terminal voltage under the present load, for the ADC.
  double terminal_voltage() const { return battery_.terminal_voltage(); }
  const MotorCurve& motor_curve() const { return curve_; }
  // Where each motor sits in body axes.
  const Eigen::Vector3d& motor_position(int index) const { return motor_positions_[static_cast<size_t>(index)]; }

  // Force and torque of the four rotors at their present speeds, body axes.
  struct Wrench {
    Eigen::Vector3d force_n = Eigen::Vector3d::Zero();
    Eigen::Vector3d torque_nm = Eigen::Vector3d::Zero();
  };
  Wrench rotor_wrench() const;

  // What the motion sensor senses now, in its own axes.
  MotionSample motion_sample() const;

 private:
  void substep(double h, const std::array<MotorDrive, kMotors>& drives);

  CraftParameters params_;
  MotorCurve curve_;
  std::array<Motor, kMotors> motors_;
  std::array<Eigen::Vector3d, kMotors> motor_positions_;
  Battery battery_;
  RigidBody body_;
  Disturbances disturbances_;
  double time_s_ = 0;
};

}  // namespace sim
