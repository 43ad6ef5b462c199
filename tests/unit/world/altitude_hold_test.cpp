#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "world/altitude_hold.h"

namespace {

using sim::AltitudeHold;
using sim::CraftView;

// A 27 g point mass on the ground at 0 whose thrust follows the motor command
// the firmware makes of the throttle stick, reached through a first-order
// motor lag. `weights_at(command)` is the thrust in units of its weight.
struct PointMass {
  static constexpr double kMass = 0.027, kG = 9.81;
  double (*weights_at)(double command) = [](double c) { return 2.0 * c; };
  double lag_s = 0.0;
  double z = 0, v = 0, thrust_weights = 0;

  static double command_for_stick(double stick) {
    double signed_stick = 2 * stick - 1;
    if (signed_stick <= 0) return 0;  // below centre would reverse the motors; the pilot never asks for it
    return std::max((signed_stick - 0.2) / 0.8, 0.0);
  }
  void step(double stick, double dt) {
    double wanted = weights_at(command_for_stick(stick));
    thrust_weights += lag_s > 0 ? (wanted - thrust_weights) * dt / lag_s : wanted - thrust_weights;
    v += (thrust_weights - 1.0) * kG * dt;
    z += v * dt;
    if (z <= 0) {
      z = 0;
      v = std::max(v, 0.0);
    }
  }
  CraftView view() const { return {z, v}; }
};

struct Flight {
  double worst_after_settle = 0;   // |error| from `settle_s` to the end
  double peak_late = 0, peak_mid = 0;  // |error| peaks in two later windows
  double lowest_stick_airborne = 1, highest_stick = 0;
};

Flight fly(PointMass craft, double hover_guess, double goal_m, double settle_s, double end_s) {
  AltitudeHold hold(hover_guess);
  const double dt = 0.001;
  hold.start(0, goal_m, 0.5, craft.view());
  Flight f;
  for (double t = 0; t < end_s; t += dt) {
    double stick = hold.throttle_stick(t, craft.view());
    if (craft.z > 0.05) f.lowest_stick_airborne = std::min(f.lowest_stick_airborne, stick);
    f.highest_stick = std::max(f.highest_stick, stick);
    craft.step(stick, dt);
    double error = std::fabs(craft.z - goal_m);
    if (t >= settle_s) f.worst_after_settle = std::max(f.worst_after_settle, error);
    if (t >= end_s - 4 && t < end_s - 2) f.peak_mid = std::max(f.peak_mid, error);
    if (t >= end_s - 2) f.peak_late = std::max(f.peak_late, error);
  }
  return f;
}

TEST(AltitudeHold, StickForCommandInvertsTheFirmwaresThrottleMapping) {
  for (double command : {0.0, 0.25, 0.5, 1.0})
    EXPECT_NEAR(PointMass::command_for_stick(AltitudeHold::stick_for_command(command)), command, 1e-12);
  EXPECT_NEAR(AltitudeHold::stick_for_command(0.5), 0.8, 1e-12);
}

TEST(AltitudeHold, SettlesAPointMassWithinFiveCentimetres) {
  struct Case {
    const char* what;
    double (*weights_at)(double);
    double lag_s;
  } cases[] = {
      {"thrust 2 x command x weight", [](double c) { return 2.0 * c; }, 0.0},
      {"heavier than the guess: hovers at 0.65", [](double c) { return c / 0.65; }, 0.0},
      {"lighter than the guess: hovers at 0.45", [](double c) { return c / 0.45; }, 0.0},
      {"40 ms motor lag", [](double c) { return 2.0 * c; }, 0.04},
      // Like the simulated craft: the firmware's linearisation to duty, thrust
      // growing as duty^1.68, hover near a command of 0.55, 40 ms motor lag.
      {"craft-like thrust curve",
       [](double c) { return std::pow((0.277 * c * c + 0.715 * c + 0.0102) / 0.485, 1.68); }, 0.04},
  };
  for (const Case& c : cases) {
    PointMass craft;
    craft.weights_at = c.weights_at;
    craft.lag_s = c.lag_s;
    const double guess = 0.55;
    // The target climbs at 0.5 m/s, so it reaches 1 m after 2 s.
    Flight f = fly(craft, guess, 1.0, 5.0, 12.0);
    EXPECT_LT(f.worst_after_settle, 0.05) << c.what;
    EXPECT_LE(f.peak_late, f.peak_mid + 1e-3) << c.what << ": oscillation grows";
    EXPECT_GE(f.lowest_stick_airborne, AltitudeHold::kStickMin) << c.what;
    EXPECT_LE(f.highest_stick, AltitudeHold::kStickMax) << c.what;
  }
}

TEST(AltitudeHold, RecoversFromAPushWithoutOvershootingFar) {
  PointMass craft;
  AltitudeHold hold(0.5);
  const double dt = 0.001;
  hold.start(0, 1.0, 0.5, craft.view());
  double lowest_after = 10, highest_after = 0, at_end = 0;
  for (double t = 0; t < 14; t += dt) {
    double stick = hold.throttle_stick(t, craft.view());
    craft.step(stick, dt);
    if (std::fabs(t - 8.0) < dt / 2) craft.v -= 1.0;  // a sudden 1 m/s downwards
    if (t > 8.0) {
      lowest_after = std::min(lowest_after, craft.z);
      highest_after = std::max(highest_after, craft.z);
    }
    at_end = craft.z;
  }
  EXPECT_GT(lowest_after, 0.6);
  EXPECT_LT(highest_after, 1.1);
  EXPECT_NEAR(at_end, 1.0, 0.02);
}

TEST(AltitudeHold, LandsAndLetsTheStickBackToCentre) {
  PointMass craft;
  craft.z = 1.0;
  AltitudeHold hold(0.5);
  const double dt = 0.001;
  hold.start(0, 0.0, 0.5, craft.view());
  double fastest_descent = 0, last_stick = 0;
  for (double t = 0; t < 5; t += dt) {
    last_stick = hold.throttle_stick(t, craft.view());
    craft.step(last_stick, dt);
    fastest_descent = std::max(fastest_descent, -craft.v);
  }
  EXPECT_EQ(craft.z, 0.0);
  EXPECT_EQ(last_stick, AltitudeHold::kIdleStick);
  EXPECT_LT(fastest_descent, 0.7);
}

TEST(AltitudeHold, RetargetKeepsTheLearntHoverCommand) {
  // A craft that hovers at 0.55 while the guess is 0.5: after settling, the
  // integral holds the difference. A new goal for the same hold must not
  // throw that away, so the craft does not sag when the goal changes.
  PointMass craft;
  craft.weights_at = [](double c) { return c / 0.55; };
  AltitudeHold hold(0.5);
  const double dt = 0.001;
  hold.start(0, 1.0, 0.5, craft.view());
  double t = 0;
  for (; t < 10; t += dt) craft.step(hold.throttle_stick(t, craft.view()), dt);
  hold.retarget(1.0, 0.5);
  double worst = 0;
  for (; t < 12; t += dt) {
    craft.step(hold.throttle_stick(t, craft.view()), dt);
    worst = std::max(worst, std::fabs(craft.z - 1.0));
  }
  EXPECT_LT(worst, 0.01);
}

}  // namespace
