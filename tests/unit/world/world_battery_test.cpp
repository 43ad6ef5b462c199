#include <gtest/gtest.h>

#include "world/battery.h"

namespace {

using sim::Battery;
using sim::BatteryParameters;

TEST(BatteryCell, OpenCircuitVoltageFromEmptyToFull) {
  Battery battery{BatteryParameters{}};
  EXPECT_DOUBLE_EQ(battery.open_circuit_voltage(), 4.2);  // starts full
  battery.set_charge(0.0);
  EXPECT_DOUBLE_EQ(battery.open_circuit_voltage(), 3.3);
  battery.set_charge(0.55);  // halfway between the 0.5 and 0.6 points
  EXPECT_NEAR(battery.open_circuit_voltage(), (3.81 + 3.86) / 2, 1e-12);
  double previous = 0;
  for (int percent = 0; percent <= 100; ++percent) {
    battery.set_charge(percent / 100.0);
    EXPECT_GT(battery.open_circuit_voltage(), previous) << percent;
    previous = battery.open_circuit_voltage();
  }
}

TEST(BatteryCell, TerminalSagsByTheInternalResistance) {
  Battery battery{BatteryParameters{}};
  battery.set_charge(0.6);
  EXPECT_DOUBLE_EQ(battery.terminal_voltage(), 3.86);  // nothing drawn yet
  for (double current : {0.03, 1.0, 2.5, 4.0}) {
    battery.draw(current, 0.0);
    EXPECT_NEAR(battery.terminal_voltage(), 3.86 - 0.15 * current, 1e-12) << current;
  }
  battery.draw(1000.0, 0.0);  // a short circuit
  EXPECT_EQ(battery.terminal_voltage(), 0.0);
}

TEST(BatteryCell, ChargeGoesDownByTheDrawnAmpHours) {
  Battery battery{BatteryParameters{}};
  for (int ms = 0; ms < 90'000; ++ms) battery.draw(1.0, 0.001);  // 25 mAh of 250
  EXPECT_NEAR(battery.charge(), 0.9, 1e-9);
  for (int ms = 0; ms < 1'000'000; ++ms) battery.draw(1.0, 0.001);  // far past empty
  EXPECT_EQ(battery.charge(), 0.0);
  EXPECT_DOUBLE_EQ(battery.terminal_voltage(), 3.3 - 0.15);
}

TEST(BatteryCell, ChargeAtStartIsSetAndClamped) {
  BatteryParameters params;
  params.initial_charge = 0.3;
  Battery battery{params};
  EXPECT_DOUBLE_EQ(battery.open_circuit_voltage(), 3.74);
  battery.set_charge(1.5);
  EXPECT_EQ(battery.charge(), 1.0);
  battery.set_charge(-0.2);
  EXPECT_EQ(battery.charge(), 0.0);
}

}  // namespace
