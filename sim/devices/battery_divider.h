// The board's divider from the flight battery to PA5 (ADC input 5): it puts
// the voltage the ADC sees for a battery voltage, set by the world's battery.
//
// The board's two calibration points, raw 2727 at 3.77 V and raw 3050 at
// 4.22 V, lie on the line raw = 717.78 x V + 20.98; against the ADC's 3.3 V
// reference that is a divider of 0.5784 and an offset of 16.9 mV at the pin.
// The line is used outside the two points as well.
#pragma once

#include "board/adc_model.h"

namespace sim {

class BatteryDivider {
 public:
  static constexpr double kFullVolts = 4.2;

  // `adc_input`: the ADC input the divider's middle is wired to.
  BatteryDivider(AdcModel& adc, int adc_input, double volts = kFullVolts);

  void set_voltage(double volts);
  double voltage() const { return volts_; }
  // The voltage the divider puts on the pin for a battery voltage.
  static double pin_voltage(double battery_volts);

 private:
  AdcModel& adc_;
  int adc_input_;
  double volts_;
};

}  // namespace sim
