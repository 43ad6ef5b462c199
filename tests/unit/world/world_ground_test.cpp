#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "craft_helpers.h"
#include "world/craft_frame.h"

namespace {

using craft_test::all_motors;
using craft_test::fly;
using Eigen::Vector3d;
using sim::Craft;
using sim::MotorDrive;

constexpr double kRadPerDegree = std::numbers::pi / 180;

sim::RigidBodyState at(double height_m, const sim::FirmwareAttitude& attitude = {}) {
  sim::RigidBodyState s;
  s.position = Vector3d(0.3, -0.2, height_m);
  s.attitude = sim::attitude_from_firmware(attitude);
  return s;
}

sim::CraftParameters without_drag() {
  sim::CraftParameters p = craft_test::reference();
  p.linear_drag_n_per_m_s = 0;
  return p;
}

// Steps until the craft first rests on the ground; the time of that step's end.
double touchdown_time(Craft& craft, double limit_s) {
  while (!craft.on_ground() && craft.time_s() < limit_s) craft.step(craft_test::kStepForTouchdown, all_motors(0, -1));
  return craft.time_s();
}

TEST(GroundContact, RestingCraftStaysExactlyPut) {
  struct Case {
    const char* what;
    MotorDrive drive;
  } cases[] = {
      {"undriven", {0.0, MotorDrive::undriven}},
      {"zero duty", {0.0, MotorDrive::upright}},
      {"idle thrust below the weight", {0.4, MotorDrive::upright}},
      {"pushing down", {0.8, MotorDrive::inverted}},
  };
  for (const Case& c : cases) {
    Craft craft(craft_test::reference());
    craft.set_state(at(0.0, {0, 0, 37}));
    const sim::RigidBodyState start = craft.state();
    fly(craft, 2.0, {c.drive, c.drive, c.drive, c.drive});
    ASSERT_TRUE(craft.on_ground()) << c.what;
    EXPECT_EQ(craft.state().position, start.position) << c.what;
    EXPECT_EQ(craft.state().velocity, Vector3d::Zero()) << c.what;
    EXPECT_EQ(craft.state().attitude.coeffs(), start.attitude.coeffs()) << c.what;
    EXPECT_EQ(craft.state().body_rate, Vector3d::Zero()) << c.what;
    const sim::MotionSample sample = craft.motion_sample();
    EXPECT_EQ(sample.rate_rad_s, (std::array<double, 3>{0, 0, 0})) << c.what;
    EXPECT_NEAR(sample.specific_force_g[0], 0, 1e-15) << c.what;
    EXPECT_NEAR(sample.specific_force_g[1], 0, 1e-15) << c.what;
    EXPECT_DOUBLE_EQ(sample.specific_force_g[2], 1.0) << c.what;
  }
}

TEST(GroundContact, FreeFallFromOneMetreThenRests) {
  Craft craft(without_drag());
  craft.set_state(at(1.0));
  EXPECT_FALSE(craft.on_ground());
  const double landed = touchdown_time(craft, 2.0);
  EXPECT_NEAR(landed, std::sqrt(2 / 9.81), 0.00025);
  // No bounce, no sinking, no sliding: every later step finds it where it landed.
  for (int i = 0; i < 500; ++i) {
    craft.step(0.001, all_motors(0, -1));
    ASSERT_TRUE(craft.on_ground());
    ASSERT_EQ(craft.state().position, Vector3d(0.3, -0.2, 0.0));
    ASSERT_EQ(craft.state().velocity, Vector3d::Zero());
  }
  EXPECT_DOUBLE_EQ(craft.motion_sample().specific_force_g[2], 1.0);
}

TEST(GroundContact, AirDragLengthensTheFallAsLinearDragPredicts) {
  // z(t) = h - (g / k) (t - (1 - exp(-k t)) / k) with k = drag / mass.
  const sim::CraftParameters params = craft_test::reference();
  const double k = params.linear_drag_n_per_m_s / params.mass_kg, g = params.gravity_m_s2;
  double low = 0.3, high = 0.7;
  for (int i = 0; i < 60; ++i) {
    const double t = (low + high) / 2;
    (1.0 - (g / k) * (t - (1 - std::exp(-k * t)) / k) > 0 ? low : high) = t;
  }
  Craft craft(params);
  craft.set_state(at(1.0));
  const double landed = touchdown_time(craft, 2.0);
  EXPECT_NEAR(landed, low, 0.0005);
  EXPECT_GT(landed, std::sqrt(2 / 9.81) + 0.01);
}

TEST(GroundContact, LandingAtATiltEndsFlat) {
  struct Case {
    sim::FirmwareAttitude falling;
    bool upside_down;
  } cases[] = {
      {{20, 0, 40}, false}, {{0, -25, 40}, false}, {{-30, 15, 40}, false}, {{170, 0, 40}, true}, {{-150, 20, 40}, true},
  };
  for (const Case& c : cases) {
    Craft craft(craft_test::reference());
    craft.set_state(at(0.3, c.falling));
    fly(craft, 1.0, all_motors(0, -1));
    ASSERT_TRUE(craft.on_ground());
    const Vector3d body_up = craft.state().attitude * Vector3d::UnitZ();
    EXPECT_GT(std::fabs(body_up.z()), std::cos(1 * kRadPerDegree)) << c.falling.roll_deg;
    EXPECT_EQ(body_up.z() < 0, c.upside_down) << c.falling.roll_deg;
    EXPECT_EQ(craft.state().position.z(), 0.0);
    // Tipping over a horizontal axis keeps the heading of a craft tilted
    // about one of its axes.
    if (!c.upside_down && (c.falling.roll_deg == 0 || c.falling.pitch_deg == 0)) {
      EXPECT_NEAR(sim::firmware_attitude(craft.state().attitude).yaw_deg, 40, 0.5) << c.falling.roll_deg;
    }
    EXPECT_LT(craft.state().body_rate.norm(), 1e-3) << c.falling.roll_deg;
  }
}

TEST(GroundContact, LiftsOffOnlyWhenThrustExceedsTheWeight) {
  // Battery charge for about 3.7 V under the hover current.
  // Battery charge for about 3.7 V under the hover current; the hover duty
  // for the terminal voltage that current leaves, found by settling twice.
  const double charge = 0.56;
  double hover = 0.5, volts = 3.7;
  for (int i = 0; i < 2; ++i) {
    Craft probe(craft_test::reference());
    probe.battery().set_charge(charge);
    fly(probe, 1.5, all_motors(hover * 0.98));
    volts = probe.terminal_voltage();
    hover = craft_test::hover_duty(probe.parameters().motor, volts, 0.027, 9.81);
  }
  struct Case {
    double duty_share;
    bool lifts_off;
  } cases[] = {{0.98, false}, {1.02, true}};
  for (const Case& c : cases) {
    Craft craft(craft_test::reference());
    craft.battery().set_charge(charge);
    fly(craft, 1.5, all_motors(hover * c.duty_share));
    EXPECT_NEAR(craft.terminal_voltage(), volts, 0.05);  // the lifting one draws 4 % more current
    EXPECT_EQ(craft.on_ground(), !c.lifts_off) << c.duty_share;
    EXPECT_EQ(craft.state().position.z() > 0, c.lifts_off) << c.duty_share;
  }
  // Full drive: off the ground in the first fifth of a second, climbing fast.
  Craft craft(craft_test::reference());
  fly(craft, 0.2, all_motors(1.0));
  EXPECT_FALSE(craft.on_ground());
  fly(craft, 0.8, all_motors(1.0));
  EXPECT_GT(craft.state().position.z(), 1.0);
  EXPECT_GT(craft.state().velocity.z(), 2.0);
}

TEST(GroundContact, DisturbanceOnTheGroundHoldsUntilItOutweighsTheCraft) {
  Craft held(craft_test::reference()), lifted(craft_test::reference());
  held.add_disturbance({0.1, 0.05, Vector3d(0.02, 0.01, 0.2), Vector3d(1e-4, 0, 1e-4)});  // below 0.265 N
  lifted.add_disturbance({0.1, 0.05, Vector3d(0, 0, 0.4), Vector3d::Zero()});
  fly(held, 0.5, all_motors(0, -1));
  fly(lifted, 0.12, all_motors(0, -1));
  EXPECT_TRUE(held.on_ground());
  EXPECT_EQ(held.state().position, Vector3d(0, 0, 0));
  EXPECT_EQ(held.state().attitude.coeffs(), Eigen::Quaterniond::Identity().coeffs());
  EXPECT_FALSE(lifted.on_ground());
  EXPECT_GT(lifted.state().velocity.z(), 0);
}

}  // namespace
