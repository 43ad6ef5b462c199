// Every number that shapes the simulated craft, in SI units, with where it
// comes from.
//
// The airframe, inertia, propeller torque ratio and the two thrust
// measurements are the published system identification of the Crazyflie 2.0,
// a 27 g brushed nano quadcopter close in size and drive to ours:
//   J. Förster, "System Identification of the Crazyflie 2.0 Nano Quadrocopter",
//   bachelor thesis, ETH Zürich, 2015.
// Values marked "assumed" are not from that source; each says why it was chosen.
#pragma once

#include <array>

namespace sim {

// One whole-craft thrust measurement: all four motors at one duty cycle.
struct ThrustMeasurement {
  double duty;            // PWM duty cycle 0..1
  double supply_v;        // battery terminal voltage during the measurement
  double total_thrust_g;  // thrust of the four rotors together, in grams-force
};

struct MotorParameters {
  // Förster 2015: whole-craft thrust 24.4 g at 50 % duty (about 3.7 V) and
  // 57.9 g at 93.75 % duty (about 3.3 V). The motor curve is fitted to these
  // two points (see motor.h).
  std::array<ThrustMeasurement, 2> thrust_points{{{0.50, 3.7, 24.4}, {0.9375, 3.3, 57.9}}};
  // Förster 2015: propeller drag torque = 0.005964552 m x thrust.
  double drag_torque_per_thrust_m = 0.005964552;
  // Assumed: first-order lag of the rotor speed. No measurement at hand;
  // coreless 7 mm motors with 45 mm propellers answer a step in a few tens of
  // milliseconds, and 40 ms sits in the middle of the 25..60 ms range usually
  // quoted for this class.
  double time_constant_s = 0.040;
  // Assumed: rotor speed at the upper thrust point (93.75 % at 3.3 V), about
  // 25 000 rpm. It only sets the scale of the reported rotor speed; thrust,
  // torque, lag and current are fitted or stated per thrust and do not depend on it.
  double speed_at_upper_point_rad_s = 2600.0;
  // Assumed: resistance of the motor circuit (winding, brushes, H-bridge)
  // that turns the propeller load into current. The two measurements were
  // taken about 0.4 V apart; read as the sag of one battery through its
  // 0.15 ohm under the extra current of the upper point, that is about 2.7 A
  // more, which this resistance gives (about 0.8 A at hover, 3.5 A at the
  // upper point for the whole craft). Currents while a rotor speeds up or
  // slows down are not modelled.
  double circuit_resistance_ohm = 0.75;
};

struct BatteryParameters {
  // Assumed: a 1S LiPo of about 250 mAh, the size these craft carry.
  double capacity_ah = 0.250;
  // Internal resistance of a small 1S LiPo, about 0.15 ohm.
  double internal_resistance_ohm = 0.15;
  // Assumed: a typical open-circuit voltage curve of a LiPo cell, by state of
  // charge from empty (0) to full (1) in steps of 0.1; 4.2 V full, 3.3 V empty,
  // a flat middle around 3.8 V and a steep knee below 10 %.
  std::array<double, 11> open_circuit_v{3.30, 3.62, 3.70, 3.74, 3.77, 3.81, 3.86, 3.92, 4.00, 4.09, 4.20};
  // Assumed: the board itself (processor, radio, motion sensor, LEDs), about 30 mA.
  double electronics_current_a = 0.030;
  // State of charge at power-up, 0..1.
  double initial_charge = 1.0;
};

struct CraftParameters {
  // Förster 2015: mass 27 g.
  double mass_kg = 0.027;
  // Förster 2015: 46 mm from the centre to each motor, on the diagonals.
  double arm_length_m = 0.046;
  // Förster 2015: inertia diag(16.6, 16.6, 29.3) x 1e-6 kg m^2 about the
  // centre of mass (equal about any horizontal axis, so the same in our axes).
  std::array<double, 3> inertia_kg_m2{16.6e-6, 16.6e-6, 29.3e-6};
  // Local gravity. The thrust measurements in grams-force are converted with
  // the same value, so "24.4 g of thrust" lifts 24.4 g of mass here.
  double gravity_m_s2 = 9.81;
  // Assumed: linear air drag on the whole craft, force = -coefficient x
  // velocity (world frame, all directions alike). 0.01 N per m/s lets a
  // craft tilted 10 degrees settle at about 4.7 m/s sideways and lengthens a
  // 1 m fall by about 3 %. Rotational drag is not modelled.
  double linear_drag_n_per_m_s = 0.010;
  // Assumed: on the ground the craft tips onto its feet (or onto its back)
  // with this time constant; a landing at a tilt ends level-ish.
  double ground_settle_time_s = 0.050;
  // Fixed integration step. 0.25 ms is four steps per 1 ms control loop and
  // about two per ADC pass, far below the 40 ms motor lag and the fastest
  // rotation (30 rad/s turns 7.5 mrad per step).
  double step_s = 0.00025;

  MotorParameters motor;
  BatteryParameters battery;
};

}  // namespace sim
