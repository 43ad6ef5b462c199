#include "world/motor.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace sim {

namespace {

double sign(double v) { return v > 0 ? 1.0 : v < 0 ? -1.0 : 0.0; }

}  // namespace

Motor::Motor(const MotorParameters& params, PropellerSpin spin) : params_(params), spin_(spin) {
  if (!(params.inductance_h > 0 && params.resistance_ohm > 0 && params.back_emf_v_s > 0 &&
        params.rotor_inertia_kg_m2 > 0))
    throw std::invalid_argument("motor: resistance, inductance, back-EMF constant and rotor inertia must be above 0");
}

double Motor::thrust() const {
  const double w2 = speed_rad_s_ * speed_rad_s_;
  return speed_rad_s_ >= 0 ? params_.thrust_n_s2 * w2 : -params_.thrust_n_s2 * params_.reverse_thrust_ratio * w2;
}

double Motor::drag_torque() const {
  const double w2 = speed_rad_s_ * speed_rad_s_;
  return speed_rad_s_ >= 0 ? params_.drag_nm_s2 * w2 : -params_.drag_nm_s2 * params_.reverse_drag_ratio * w2;
}

double Motor::reaction_torque() const {
  // A rotor driven counter-clockwise (seen from above) pushes the frame clockwise.
  return spin_ == PropellerSpin::counter_clockwise ? -driving_torque_nm_ : driving_torque_nm_;
}

double Motor::angular_momentum() const {
  const double h = params_.rotor_inertia_kg_m2 * speed_rad_s_;
  return spin_ == PropellerSpin::counter_clockwise ? h : -h;
}

// The winding with `applied_v` across it for `dt`: exact for a constant
// back-EMF, which holds over a step (the rotor's time constant is tens of
// milliseconds, the winding's tens of microseconds).
void Motor::run_segment(double dt, double applied_v, double battery_share) {
  if (dt <= 0) return;
  const double r = circuit_resistance();
  const double target = (applied_v - params_.back_emf_v_s * speed_rad_s_) / r;
  const double tau = params_.inductance_h / r;
  const double decay = -std::expm1(-dt / tau);  // 1 - e^(-dt/tau)
  const double charge = target * dt + (current_a_ - target) * tau * decay;
  current_a_ += (target - current_a_) * decay;
  charge_ += charge;
  battery_charge_ += battery_share * charge;
}

// The winding with a terminal voltage that depends on which way its current
// flows (through diodes): `v_positive` while it flows the design way,
// `v_negative` the other way; a current that reaches zero stops there unless
// the back-EMF drives it through the other path.
void Motor::run_diode_clamped(double dt, double v_positive, double battery_positive, double v_negative,
                              double battery_negative) {
  const double r = circuit_resistance();
  const double e = params_.back_emf_v_s * speed_rad_s_;
  while (dt > 0) {
    if (current_a_ == 0) {
      if (v_positive - e > 0) {
        run_segment(dt, v_positive, battery_positive);
      } else if (v_negative - e < 0) {
        run_segment(dt, v_negative, battery_negative);
      }
      return;  // open: no current, no charge
    }
    const bool positive = current_a_ > 0;
    const double v = positive ? v_positive : v_negative;
    const double share = positive ? battery_positive : battery_negative;
    const double target = (v - e) / r;
    const double tau = params_.inductance_h / r;
    if (sign(target) == sign(current_a_)) {
      run_segment(dt, v, share);
      return;
    }
    // The current falls through zero at t0; it stops there.
    const double t0 = tau * std::log((current_a_ - target) / -target);
    if (t0 >= dt) {
      run_segment(dt, v, share);
      return;
    }
    run_segment(t0, v, share);
    current_a_ = 0;
    dt -= t0;
  }
}

void Motor::run_selected(double dt, double duty, int direction, double supply_v) {
  // Centre-aligned PWM: on for the middle `duty` of each period. The span
  // holds a whole number of periods (the firmware's period stretched or
  // squeezed by at most a quarter, 2 % for a whole step), so every step
  // sees the same mean and no beat between the PWM and the step appears.
  const double vd = params_.diode_drop_v;
  const double drive_v = direction == MotorDrive::upright ? supply_v : -supply_v;
  const double drive_share = direction == MotorDrive::upright ? 1.0 : -1.0;
  const double periods = std::max(1.0, std::round(dt / kPwmPeriodS));
  const double period = dt / periods;
  const double off_half = (1 - duty) / 2 * period, on = duty * period;
  auto off = [&](double span) {
    if (direction == MotorDrive::upright) {
      // Freewheel through the idle high side (current the design way), or
      // back into the supply through the idle low side's diode.
      run_diode_clamped(span, -vd, 0.0, supply_v + vd, 1.0);
    } else {
      run_diode_clamped(span, -supply_v - vd, -1.0, vd, 0.0);
    }
  };
  for (int i = 0; i < static_cast<int>(periods); ++i) {
    off(off_half);
    run_segment(on, drive_v, drive_share);
    off(off_half);
  }
}

void Motor::run_open(double dt, double supply_v) {
  const double vd = params_.diode_drop_v;
  run_diode_clamped(dt, -supply_v - 2 * vd, -1.0, supply_v + 2 * vd, 1.0);
}

void Motor::run_shorted(double dt) { run_segment(dt, 0.0, 0.0); }

void Motor::step(double time_s, double dt_s, const BridgeDrive& drive, double supply_v) {
  if (!(dt_s > 0)) return;
  charge_ = 0;
  battery_charge_ = 0;
  (void)time_s;
  auto selected = [&](double share, double on, int direction) {
    if (share <= 0) return;
    run_selected(share * dt_s, std::clamp(on / share, 0.0, 1.0), direction, supply_v);
  };
  selected(drive.upright_selected, drive.upright_on, MotorDrive::upright);
  selected(drive.inverted_selected, drive.inverted_on, MotorDrive::inverted);
  if (drive.shorted > 0) run_shorted(drive.shorted * dt_s);
  const double open = std::max(0.0, drive.open());
  if (open > 0) run_open(open * dt_s, supply_v);

  mean_current_a_ = charge_ / dt_s;
  mean_battery_current_a_ = battery_charge_ / dt_s;

  // The rotor, with the mean electromagnetic torque of the step.
  const double j = params_.rotor_inertia_kg_m2;
  const double electromagnetic = params_.back_emf_v_s * mean_current_a_;
  const double coulomb = params_.back_emf_v_s * params_.no_load_current_a;
  const double w = speed_rad_s_;
  const double before_friction = electromagnetic - drag_torque() - params_.viscous_friction_nm_s * w;
  double friction;
  if (w == 0 && std::fabs(before_friction) <= coulomb) {
    friction = before_friction;  // held by the brushes and bearings
  } else {
    friction = (w != 0 ? sign(w) : sign(before_friction)) * coulomb + params_.viscous_friction_nm_s * w;
  }
  double next = w + (electromagnetic - drag_torque() - friction) / j * dt_s;
  if (w != 0 && sign(next) != sign(w) && std::fabs(electromagnetic - drag_torque()) <= coulomb) next = 0;
  // The frame takes the reaction of what drives the rotor: the
  // electromagnetic torque less the friction between rotor and frame.
  driving_torque_nm_ = electromagnetic - friction;
  angle_rad_ = std::fmod(angle_rad_ + 0.5 * (w + next) * dt_s, 2 * 3.14159265358979323846);
  speed_rad_s_ = next;
}

}  // namespace sim
