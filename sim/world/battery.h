// A 1S LiPo cell: open-circuit voltage by state of charge, a series internal
// resistance that makes the terminal voltage sag under current, and the
// charge drawn out over time.
#pragma once

#include "world/craft_parameters.h"

namespace sim {

class Battery {
 public:
  explicit Battery(const BatteryParameters& params);

  // Draws `current_a` for `dt_s`: the terminal voltage sags by the current
  // times the internal resistance, and the charge goes down.
  void draw(double current_a, double dt_s);

  // State of charge 0 (empty) .. 1 (full); set at power-up, clamped.
  void set_charge(double charge);
  double charge() const { return charge_; }

  double open_circuit_voltage() const;
  // The voltage at the terminals under the current of the last draw, never
  // below zero.
  double terminal_voltage() const;
  double current() const { return current_a_; }

 private:
  BatteryParameters params_;
  double charge_;
  double current_a_ = 0;
};

}  // namespace sim
