// One brushed DC motor with its propeller, behind its H-bridge.
//
// Electrical: the winding (resistance R, inductance L) with the back-EMF
// e = ke x speed, in series with two bridge transistors. The bridge follows
// the drive's shares of the interval (devices/motor_drive.h); within a
// direction's selected share its PWM is synthesised at about the firmware's
// PWM period, centre-aligned, with the mean duty of the share, and the winding
// current is integrated exactly (piecewise exponential) through each on and
// off phase. What this board's bridges do (assumed from the pin-out: a
// direction input switches the high side of one leg of all four bridges, a
// PWM input the low side of the other leg of its bridge):
// - PWM high: the supply across the motor in that direction;
// - PWM low: the current freewheels through the idle leg's high-side body
//   diode (slow decay, motor shorted through one diode drop) until it falls
//   to zero; then the motor coasts, the winding open;
// - both direction inputs low (the firmware's dead time): every transistor
//   off; a current decays through two body diodes into the battery, then the
//   motor coasts; only a back-EMF above the supply plus two diode drops
//   drives current (into the battery);
// - both direction inputs high (a fault the bridges record): the motor
//   shorted through the two high sides: braking.
// There is no state that shorts the winding while the firmware flies, so
// the motor brakes only by being driven against its turning (a reversal
// through the bridge draws the reverse current this gives).
//
// Mechanical: J dw/dt = ke i - drag(w) - friction, with friction a constant
// torque (the no-load current's) plus a viscous share; a rotor at rest stays
// at rest until its torque beats the constant friction. Thrust and drag
// torque from the speed, with their own coefficients turning backwards.
//
// Signs: speed, current, thrust and drag torque are positive in the
// propeller's design direction (thrust up along the craft's up axis).
#pragma once

#include "devices/motor_drive.h"
#include "world/craft_parameters.h"

namespace sim {

// Which way the propeller turns, seen from above, when it pushes the craft up.
enum class PropellerSpin { counter_clockwise, clockwise };

class Motor {
 public:
  // The firmware's PWM period: its timers count up and down over 6144 cycles of 48 MHz.
  static constexpr double kPwmPeriodS = 6144.0 / 48e6;

  Motor(const MotorParameters& params, PropellerSpin spin);

  // Advances by `dt_s` with the bridge in `drive` on a supply of `supply_v`
  // volts; `time_s` is the craft's time at the step's start.
  void step(double time_s, double dt_s, const BridgeDrive& drive, double supply_v);

  double speed() const { return speed_rad_s_; }
  // Mean winding current and mean battery current (positive drawn from the
  // battery, negative fed back to it) over the last step.
  double current() const { return mean_current_a_; }
  double battery_current() const { return mean_battery_current_a_; }
  // The rotor's angle, radians in its turning direction (for vibration).
  double angle() const { return angle_rad_; }

  // Thrust along the craft's up axis, newtons; negative when reversed.
  double thrust() const;
  // Drag torque of the propeller on the rotor, positive against design-way turning.
  double drag_torque() const;
  // Torque the motor exerts on the craft about its up axis (positive
  // counter-clockwise seen from above) over the last step: the reaction to
  // the torque that drives the rotor, so it includes the rotor's
  // acceleration as well as the propeller's drag.
  double reaction_torque() const;
  // Angular momentum of the rotor about the craft's up axis.
  double angular_momentum() const;
  PropellerSpin spin() const { return spin_; }
  const MotorParameters& parameters() const { return params_; }

  void set_speed(double speed_rad_s) { speed_rad_s_ = speed_rad_s; }
  void set_angle(double angle_rad) { angle_rad_ = angle_rad; }

 private:
  void run_selected(double dt, double duty, int direction, double supply_v);
  void run_open(double dt, double supply_v);
  void run_shorted(double dt);
  void run_segment(double dt, double applied_v, double battery_share);
  void run_diode_clamped(double dt, double v_positive, double battery_positive, double v_negative,
                         double battery_negative);
  double circuit_resistance() const { return params_.resistance_ohm + params_.bridge_resistance_ohm; }

  MotorParameters params_;
  PropellerSpin spin_;
  double speed_rad_s_ = 0;
  double current_a_ = 0;  // winding current now
  double angle_rad_ = 0;
  // Sums over the step in progress, then means of the last step.
  double charge_ = 0, battery_charge_ = 0;
  double mean_current_a_ = 0, mean_battery_current_a_ = 0;
  double driving_torque_nm_ = 0;  // electromagnetic minus friction, last step
};

}  // namespace sim
