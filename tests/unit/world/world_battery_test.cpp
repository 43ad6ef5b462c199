#include <gtest/gtest.h>

#include <cmath>

#include "world/battery.h"
#include "world/craft_models.h"

namespace {

using sim::Battery;
using sim::BatteryParameters;

TEST(BatteryCell, OpenCircuitVoltageFromEmptyToFull) {
  Battery battery{sim::craft_model("crazyflie2")->battery};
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
  Battery battery{sim::craft_model("crazyflie2")->battery};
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
  Battery battery{sim::craft_model("crazyflie2")->battery};
  for (int ms = 0; ms < 90'000; ++ms) battery.draw(1.0, 0.001);  // 25 mAh of 250
  EXPECT_NEAR(battery.charge(), 0.9, 1e-9);
  for (int ms = 0; ms < 1'000'000; ++ms) battery.draw(1.0, 0.001);  // far past empty
  EXPECT_EQ(battery.charge(), 0.0);
  // The ohmic drop and the settled polarisation.
  EXPECT_NEAR(battery.terminal_voltage(), 3.3 - 0.15 - 0.05, 1e-9);
}

TEST(BatteryCell, PolarisationBuildsAndRecoversWithItsTimeConstant) {
  sim::BatteryParameters params = sim::craft_model("crazyflie2")->battery;
  params.capacity_ah = 1e6;  // the open-circuit voltage stays put
  Battery battery{params};
  const double tau = params.polarisation_time_constant_s, r1 = params.polarisation_resistance_ohm;
  const double ocv = battery.open_circuit_voltage();
  struct Case {
    double seconds, current, polarisation;  // after `seconds` more at `current`
  } cases[] = {
      {tau, 2.0, 2.0 * r1 * (1 - std::exp(-1.0))},
      {10 * tau, 2.0, 2.0 * r1 * (1 - std::exp(-11.0))},
      {tau, 0.0, 2.0 * r1 * (1 - std::exp(-11.0)) * std::exp(-1.0)},
  };
  for (const Case& c : cases) {
    const int steps = static_cast<int>(c.seconds / 0.001 + 0.5);
    for (int i = 0; i < steps; ++i) battery.draw(c.current, 0.001);
    EXPECT_NEAR(battery.polarisation_voltage(), c.polarisation, 1e-6) << c.seconds << " s at " << c.current << " A";
    EXPECT_NEAR(battery.terminal_voltage(), ocv - c.current * params.internal_resistance_ohm - c.polarisation, 1e-6);
  }
}

TEST(BatteryCell, ChargeAtStartIsSetAndClamped) {
  BatteryParameters params = sim::craft_model("crazyflie2")->battery;
  params.initial_charge = 0.3;
  Battery battery{params};
  EXPECT_DOUBLE_EQ(battery.open_circuit_voltage(), 3.74);
  battery.set_charge(1.5);
  EXPECT_EQ(battery.charge(), 1.0);
  battery.set_charge(-0.2);
  EXPECT_EQ(battery.charge(), 0.0);
}

}  // namespace
