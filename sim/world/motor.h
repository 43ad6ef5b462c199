// One brushed motor with its propeller.
//
// The motor sees a signed share of the battery voltage (the H-bridge's duty
// and direction times the terminal voltage). Its rotor speed follows the
// steady-state speed for that voltage through a first-order lag; thrust and
// propeller drag torque follow from the speed.
//
// Steady state, per motor: the applied voltage V = duty x battery is spent on
// back-EMF and on the resistive drop of the current the propeller load needs.
// The load torque grows with the square of the speed, so
//     V = ke * w + kr * w^2,        thrust = kt * w * |w|.
// Fitted to the two whole-craft measurements (24.4 g at 1.85 V effective,
// 57.9 g at 3.094 V): thrust grows as V^1.68 between them, less than V^2,
// because the resistive share rises with the load (16 % of the voltage at the
// lower point, 22 % at the upper). A pure V^2 law through the lower point
// would overshoot the upper one by 18 %. The two points fix ke and kr once the
// speed scale is chosen (kt from the assumed speed at the upper point); the
// scale cancels out of thrust, torque and current.
//
// Signs: speed, thrust and drag torque are positive in the propeller's design
// direction. Reversed, the propeller pushes the craft down and its drag
// torque reverses; the model is symmetric.
#pragma once

#include "world/craft_parameters.h"

namespace sim {

// Which way the propeller turns, seen from above, when it pushes the craft up.
enum class PropellerSpin { counter_clockwise, clockwise };

// The fitted steady-state curve shared by the four motors.
struct MotorCurve {
  double thrust_n_per_rad2_s2 = 0;  // kt: thrust = kt * w^2
  double back_emf_v_s = 0;          // ke: volts per rad/s
  double load_drop_v_s2 = 0;        // kr: volts per (rad/s)^2
  double load_current_a_s2 = 0;     // motor current per (rad/s)^2: kr / circuit resistance

  // Signed steady-state speed for a signed effective voltage.
  double steady_speed(double effective_v) const;
  // Signed thrust at a signed speed.
  double thrust(double speed) const { return thrust_n_per_rad2_s2 * speed * (speed < 0 ? -speed : speed); }
};

// Fits the curve to the two whole-craft thrust measurements of a craft with
// `motor_count` motors, converting grams-force with `gravity_m_s2`.
MotorCurve fit_motor_curve(const MotorParameters& params, int motor_count, double gravity_m_s2);

class Motor {
 public:
  Motor(const MotorCurve& curve, const MotorParameters& params, PropellerSpin spin);

  // Advances by `dt_s` with the signed drive fraction (-1..+1) at the battery
  // terminal voltage `supply_v`, held over the step.
  void step(double dt_s, double signed_fraction, double supply_v);

  // Battery current the motor draws at `signed_fraction` of the supply at its
  // present speed: the duty times the current of the propeller load.
  double battery_current(double signed_fraction) const;

  double speed() const { return speed_rad_s_; }
  // Thrust along the craft's up axis, newtons; negative when reversed.
  double thrust() const { return curve_.thrust(speed_rad_s_); }
  // Torque the spinning propeller exerts on the craft about its up axis
  // (positive counter-clockwise seen from above): the reaction to the drag,
  // opposite to the propeller's turning.
  double reaction_torque() const;
  PropellerSpin spin() const { return spin_; }

  void set_speed(double speed_rad_s) { speed_rad_s_ = speed_rad_s; }

 private:
  MotorCurve curve_;
  double drag_torque_per_thrust_m_;
  double time_constant_s_;
  PropellerSpin spin_;
  double speed_rad_s_ = 0;
};

}  // namespace sim
