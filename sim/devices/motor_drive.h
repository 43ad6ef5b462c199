// What an H-bridge applies to one motor.
//
// MotorDrive is the bridge's state at one instant: the PWM duty and which
// way it drives. BridgeDrive is what the motor sees over an interval: the
// share of the interval the bridge spent in each of its states, so a duty
// that changed, or a channel that was off for a few microseconds while the
// firmware re-initialised it, weighs only what it lasted.
#pragma once

namespace sim {

struct MotorDrive {
  enum Direction : int {
    undriven = -1,  // both sides open: the motor coasts
    upright = 0,    // the propeller's design direction: it pushes the craft up
    inverted = 1,   // reversed: thrust and propeller drag torque reverse
  };
  double fraction = 0;  // PWM duty 0..1
  int direction = undriven;

  // The drive as a signed fraction of the supply, -1..+1, positive in the
  // propeller's design direction.
  double signed_fraction() const {
    if (direction == upright) return fraction;
    if (direction == inverted) return -fraction;
    return 0;
  }
};

// Shares (0..1) of an interval. In a direction's selected share its PWM
// input was high for the `_on` part (the supply across the motor that way)
// and low for the rest (the current freewheels through the bridge, see
// world/motor.h). `shorted`: both terminals tied together (both direction
// inputs high). The rest of the interval the bridge was open.
struct BridgeDrive {
  double upright_selected = 0, upright_on = 0;
  double inverted_selected = 0, inverted_on = 0;
  double shorted = 0;

  // The same state held over the whole interval.
  static BridgeDrive held(const MotorDrive& d) {
    BridgeDrive b;
    if (d.direction == MotorDrive::upright) {
      b.upright_selected = 1;
      b.upright_on = d.fraction;
    } else if (d.direction == MotorDrive::inverted) {
      b.inverted_selected = 1;
      b.inverted_on = d.fraction;
    }
    return b;
  }
  double open() const { return 1 - upright_selected - inverted_selected - shorted; }
};

}  // namespace sim
