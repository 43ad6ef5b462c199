#include <gtest/gtest.h>

#include <cmath>

#include "craft_helpers.h"
#include "world/motor.h"

namespace {

using sim::Motor;
using sim::PropellerSpin;

class MotorModel : public ::testing::Test {
 protected:
  static constexpr double kStep = 0.00025;
  sim::CraftParameters params;
  sim::MotorCurve curve = sim::fit_motor_curve(params.motor, 4, params.gravity_m_s2);

  Motor motor(PropellerSpin spin = PropellerSpin::counter_clockwise) const { return Motor(curve, params.motor, spin); }
  static void run(Motor& m, double seconds, double signed_fraction, double supply_v) {
    const int steps = static_cast<int>(seconds / kStep + 0.5);
    for (int i = 0; i < steps; ++i) m.step(kStep, signed_fraction, supply_v);
  }
  // Thrust of four motors settled at one drive, grams-force.
  double settled_total_g(double duty, double supply_v) const {
    Motor m = motor();
    run(m, 1.0, duty, supply_v);  // 25 time constants
    return 4 * m.thrust() / params.gravity_m_s2 * 1000;
  }
};

TEST_F(MotorModel, ReproducesBothMeasuredThrustPoints) {
  // Förster 2015, whole craft: the figures themselves, not the parameters.
  struct Case {
    double duty, supply_v, thrust_g;
  } cases[] = {{0.50, 3.7, 24.4}, {0.9375, 3.3, 57.9}};
  for (const Case& c : cases)
    EXPECT_NEAR(settled_total_g(c.duty, c.supply_v), c.thrust_g, 0.02 * c.thrust_g) << c.duty;
}

TEST_F(MotorModel, ThrustRisesWithDutyFromZeroToAPlausibleMaximum) {
  EXPECT_EQ(curve.steady_speed(0.0), 0.0);
  double previous = 0;
  for (double duty = 0.05; duty <= 1.0; duty += 0.05) {
    const double thrust = settled_total_g(duty, 3.7);
    EXPECT_GT(thrust, previous) << duty;
    previous = thrust;
  }
  // Full drive on a full battery (without its sag): 2.2 to 3.7 times the weight.
  const double full = settled_total_g(1.0, 4.2);
  EXPECT_GT(full, 60.0);
  EXPECT_LT(full, 100.0);
}

TEST_F(MotorModel, HoverDutyAtThreePointSevenVolts) {
  // 27 g lies between the two measured points; interpolating them as a power
  // law (thrust ~ V^1.68) puts hover at 53 % duty.
  const double duty = craft_test::hover_duty(curve, 3.7, 0.027, params.gravity_m_s2);
  EXPECT_NEAR(duty, 0.531, 0.005);
  EXPECT_NEAR(settled_total_g(duty, 3.7), 27.0, 0.01);
}

TEST_F(MotorModel, SpeedLagsByItsTimeConstant) {
  const double tau = params.motor.time_constant_s;
  const double target = curve.steady_speed(0.8 * 3.7);
  struct Case {
    double step_s;
  } cases[] = {{0.00025}, {0.001}, {0.004}};
  for (const Case& c : cases) {
    Motor m = motor();
    const int steps = static_cast<int>(tau / c.step_s + 0.5);
    for (int i = 0; i < steps; ++i) m.step(c.step_s, 0.8, 3.7);
    EXPECT_NEAR(m.speed() / target, 1 - std::exp(-1.0), 1e-9) << c.step_s;
    // Undriven, it coasts down by the same lag.
    for (int i = 0; i < steps; ++i) m.step(c.step_s, 0.0, 3.7);
    EXPECT_NEAR(m.speed() / target, (1 - std::exp(-1.0)) * std::exp(-1.0), 1e-9) << c.step_s;
  }
}

TEST_F(MotorModel, ReversedDriveReversesThrustAndDragTorque) {
  // Torque on the craft about its up axis, positive counter-clockwise from
  // above: a propeller turning counter-clockwise pushes the craft clockwise.
  struct Case {
    PropellerSpin spin;
    double upright_torque_sign;
  } cases[] = {{PropellerSpin::counter_clockwise, -1}, {PropellerSpin::clockwise, +1}};
  for (const Case& c : cases) {
    Motor upright = motor(c.spin), reversed = motor(c.spin);
    run(upright, 0.3, +0.7, 3.8);
    run(reversed, 0.3, -0.7, 3.8);
    EXPECT_GT(upright.thrust(), 0);
    EXPECT_EQ(reversed.thrust(), -upright.thrust());
    EXPECT_EQ(reversed.speed(), -upright.speed());
    EXPECT_GT(upright.reaction_torque() * c.upright_torque_sign, 0);
    EXPECT_EQ(reversed.reaction_torque(), -upright.reaction_torque());
    EXPECT_DOUBLE_EQ(std::fabs(upright.reaction_torque()), 0.005964552 * upright.thrust());
  }
}

TEST_F(MotorModel, ReversalPassesThroughStandstill) {
  Motor m = motor();
  run(m, 0.3, +0.7, 3.8);
  const double forward = m.speed();
  run(m, 0.01, -0.7, 3.8);
  EXPECT_GT(m.speed(), 0);
  EXPECT_LT(m.speed(), forward);
  run(m, 0.3, -0.7, 3.8);
  EXPECT_NEAR(m.speed(), -forward, 1e-3 * forward);
}

TEST_F(MotorModel, CurrentFollowsTheLoadAndTheDuty) {
  Motor m = motor();
  EXPECT_EQ(m.battery_current(0.9), 0.0);  // at a standstill
  struct Case {
    double duty, supply_v;
  } points[] = {{0.50, 3.7}, {0.9375, 3.3}};
  double craft_current[2];
  for (int i = 0; i < 2; ++i) {
    Motor settled = motor();
    run(settled, 1.0, points[i].duty, points[i].supply_v);
    EXPECT_EQ(settled.battery_current(0.0), 0.0);  // coasting draws nothing
    EXPECT_DOUBLE_EQ(settled.battery_current(-points[i].duty), settled.battery_current(points[i].duty));
    craft_current[i] = 4 * settled.battery_current(points[i].duty);
  }
  // About 0.8 A and 3.5 A for the craft; the difference through 0.15 ohm is
  // the 0.4 V between the two measured supply voltages.
  EXPECT_NEAR(craft_current[0], 0.78, 0.05);
  EXPECT_NEAR(craft_current[1], 3.48, 0.1);
  EXPECT_NEAR(0.15 * (craft_current[1] - craft_current[0]), 3.7 - 3.3, 0.04);
}

TEST(MotorCurveFit, RejectsPointsThatDoNotRise) {
  sim::MotorParameters p;
  p.thrust_points = {{{0.9375, 3.3, 57.9}, {0.50, 3.7, 24.4}}};
  EXPECT_THROW(sim::fit_motor_curve(p, 4, 9.81), std::invalid_argument);
  // Thrust rising faster than V^2 would need a negative resistive drop.
  p.thrust_points = {{{0.5, 3.7, 10.0}, {1.0, 3.7, 50.0}}};
  EXPECT_THROW(sim::fit_motor_curve(p, 4, 9.81), std::invalid_argument);
}

}  // namespace
