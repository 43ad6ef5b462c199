// The pilot's altitude hold flying the simulated craft, with the firmware's
// throttle path stood in by its plain arithmetic: stick -> 10-bit channel ->
// signed value -> dead band -> motor command -> linearised duty, the same on
// all four motors. A craft with four equal motors stays level, so this checks
// the hold and a shipped scenario's altitude profile against the real motor,
// battery and ground models before the firmware flies them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "world/craft.h"
#include "world/pilot.h"
#include "world/scenario.h"

namespace {

double duty_for_stick(double stick) {
  double received = std::round(stick * 1023) / 1023;  // the transmitter's 10-bit channel
  double throttle = (std::fabs(2 * received - 1) - 0.2) / 0.8;
  if (2 * received - 1 <= 0 || throttle < 0.001) return 0;
  throttle = std::min(throttle, 1.0);
  return throttle * throttle * 0.277 + throttle * 0.715 + 0.0102;
}

TEST(PilotOnCraft, HoverScenarioHoldsOneMetreAndLands) {
  sim::Scenario scenario =
      sim::load_scenario((std::filesystem::path(NANOQUAD_SOURCE_DIR) / "scenarios" / "hover.toml").string());
  sim::Pilot pilot(scenario);
  sim::Craft craft;
  double worst_hover_error = 0, highest = 0;
  double stick = 0.5;
  for (int ms = 0; ms < static_cast<int>(scenario.duration_s * 1000); ++ms) {
    double t = ms / 1000.0;
    const sim::RigidBodyState& state = craft.state();
    if (ms % 2 == 0) stick = pilot.sticks_at(t, {state.position.z(), state.velocity.z()}).throttle;  // a packet every 2 ms
    double duty = duty_for_stick(stick);
    sim::MotorDrive drive{duty, duty > 0 ? sim::MotorDrive::upright : sim::MotorDrive::undriven};
    craft.step(0.001, {drive, drive, drive, drive});
    double z = craft.state().position.z();
    highest = std::max(highest, z);
    if (t >= 9.0 && t < 16.0) worst_hover_error = std::max(worst_hover_error, std::fabs(z - 1.0));
  }
  EXPECT_LT(worst_hover_error, 0.05);
  // The default craft's rotors take about 125 ms to 63 % of a speed change at
  // hover duty, slower than the 50 ms the hold's gains were set for: the
  // climb overshoots by about 12 cm (1.12 m measured).
  EXPECT_LT(highest, 1.15);
  EXPECT_TRUE(craft.on_ground());
  EXPECT_EQ(stick, 0.5);  // landed: the stick is back at centre
}

}  // namespace
