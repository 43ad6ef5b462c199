#include "devices/battery_divider.h"

namespace sim {

namespace {
constexpr double kLowRaw = 2727, kLowVolts = 3.77, kHighRaw = 3050, kHighVolts = 4.22;
}  // namespace

BatteryDivider::BatteryDivider(AdcModel& adc, int adc_input, double volts)
    : adc_(adc), adc_input_(adc_input), volts_(volts) {
  set_voltage(volts);
}

void BatteryDivider::set_voltage(double volts) {
  volts_ = volts;
  adc_.set_input(adc_input_, pin_voltage(volts));
}

double BatteryDivider::pin_voltage(double battery_volts) {
  double raw = kLowRaw + (battery_volts - kLowVolts) * (kHighRaw - kLowRaw) / (kHighVolts - kLowVolts);
  return raw / 4095.0 * AdcModel::kReferenceVolts;
}

}  // namespace sim
