// What an H-bridge applies to one motor: the PWM duty and which way it drives.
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

}  // namespace sim
