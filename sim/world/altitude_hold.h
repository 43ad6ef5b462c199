// The pilot's thumb on the throttle stick when asked to hold an altitude.
//
// A PID on the altitude error, its derivative taken as the difference between
// the target's speed and the vertical speed: its
// output is a motor command around the pilot's hover guess, turned into the
// throttle stick position the firmware reads as that command. The firmware
// reads the stick as signed = 2 * stick - 1 and takes out a dead band of 0.2,
// command = (signed - 0.2) / 0.8 above centre, so
//     stick = 0.6 + 0.4 * command.
// The stick stays in 0.61 .. 1.0: always above centre, so the motors turn
// the upright way and never stop while the craft is in the air.
//
// Gains, for a craft whose thrust at command c is about 2 c times its weight
// (so a command error u accelerates it by about 2 g u):
//   kp = 0.32 per m, kd = 0.23 per m/s: natural frequency 2.5 rad/s,
//        damping 0.9, still 60 degrees of phase margin with 50 ms of motor lag;
//   ki = 0.25 per m s: removes a wrong hover guess in a few seconds; its share
//        is held within +-0.15 of a command.
// The target does not jump: it moves from where the craft is when the hold
// begins towards the asked altitude at the climb rate. A hold with a target
// of 0 is a landing: the target sinks on below the ground, so the craft
// touches down at about the climb rate, and then the stick goes back to
// centre and the motors stop.
// Segments that follow each other without a gap make one continuing hold.
#pragma once

namespace sim {

struct CraftView {
  double altitude_m = 0;          // above the ground where the craft rests
  double vertical_speed_m_s = 0;  // up positive
};

class AltitudeHold {
 public:
  static constexpr double kP = 0.32, kI = 0.25, kD = 0.23;
  static constexpr double kIntegralLimit = 0.15;
  static constexpr double kStickMin = 0.61, kStickMax = 1.0;
  static constexpr double kIdleStick = 0.5;
  static constexpr double kTouchdown_m = 0.005;
  static constexpr double kBelowGround_m = -0.25;  // where a landing's target sinks to

  // The throttle stick position the firmware reads as motor command `command` (upright).
  static double stick_for_command(double command) { return 0.6 + 0.4 * command; }

  explicit AltitudeHold(double hover_command) : hover_command_(hover_command) {}

  // Begins a hold at time t towards `altitude_m`, climbing or sinking at `climb_rate_m_s`.
  void start(double t, double altitude_m, double climb_rate_m_s, const CraftView& craft);
  // A new altitude for a hold that goes on: keeps the target's position and
  // what the integral has learnt about the hover command.
  void retarget(double altitude_m, double climb_rate_m_s);
  // The throttle stick at time t (t never goes back).
  double throttle_stick(double t, const CraftView& craft);
  double target_m() const { return target_m_; }

 private:
  double hover_command_;
  double goal_m_ = 0;
  double climb_rate_m_s_ = 0.5;
  double target_m_ = 0;
  double integral_ = 0;  // in command units
  double last_t_ = 0;
  bool landed_ = false;
};

}  // namespace sim
