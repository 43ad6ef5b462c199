// The motor model on the bench, on its own: spin-up, coast-down, reversal,
// steady current and thrust against each parameter set's sources, and the
// torque it passes to the frame. The figures are printed (run with
// --gtest_filter='MotorBench*').
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "world/craft_models.h"
#include "world/motor.h"

namespace {

using sim::BridgeDrive;
using sim::Motor;
using sim::MotorDrive;
using sim::PropellerSpin;

constexpr double kStep = 0.00025;
constexpr double kRpm = 60.0 / (2 * 3.14159265358979323846);

BridgeDrive driven(double duty, int direction = MotorDrive::upright) {
  return BridgeDrive::held(MotorDrive{duty, direction});
}
BridgeDrive open() { return BridgeDrive{}; }

// A motor on the bench with a clock for the PWM phase.
struct Bench {
  explicit Bench(const sim::MotorParameters& p, PropellerSpin spin = PropellerSpin::counter_clockwise)
      : motor(p, spin) {}
  void run(double seconds, const BridgeDrive& drive, double supply_v) {
    const int steps = static_cast<int>(seconds / kStep + 0.5);
    for (int i = 0; i < steps; ++i) {
      motor.step(t, kStep, drive, supply_v);
      t += kStep;
    }
  }
  Motor motor;
  double t = 0;
};

sim::MotorParameters set(const char* name) { return sim::craft_model(name)->motor; }

TEST(MotorBench, SteadyThrustAndCurrentAgainstTheSetsSources) {
  // crazyflie2: Förster 2015, whole-craft thrust at two duties (per motor a
  // quarter). micro3d: its motor as rated (unloaded speed and current at
  // 3.7 V, about 48 000 rpm and 0.1 A); its thrust follows from the assumed
  // propeller coefficients and is printed, not checked against a measurement.
  struct Case {
    const char* set;
    double duty, supply_v;
    double thrust_g;  // per motor, the source's; 0: none
  } cases[] = {
      {"crazyflie2", 0.50, 3.7, 24.4 / 4},
      {"crazyflie2", 0.9375, 3.3, 57.9 / 4},
      {"micro3d", 0.50, 3.7, 0},
      {"micro3d", 1.00, 3.7, 0},
      {"micro3d", 1.00, 4.2, 0},
  };
  std::printf("  %-11s %6s %6s %9s %9s %9s %10s\n", "set", "duty", "volts", "rpm", "thrust g", "motor A", "battery A");
  for (const Case& c : cases) {
    Bench b(set(c.set));
    b.run(2.0, driven(c.duty), c.supply_v);
    const double grams = b.motor.thrust() / 9.81 * 1000;
    std::printf("  %-11s %6.3f %6.2f %9.0f %9.2f %9.3f %10.3f\n", c.set, c.duty, c.supply_v, b.motor.speed() * kRpm,
                grams, b.motor.current(), b.motor.battery_current());
    if (c.thrust_g > 0) {
      EXPECT_NEAR(grams, c.thrust_g, 0.05 * c.thrust_g) << c.set << " " << c.duty;
    }
    EXPECT_GT(b.motor.battery_current(), 0);
    EXPECT_LE(b.motor.battery_current(), b.motor.current() + 1e-12) << "the battery feeds only the on-phase";
  }
  // The micro3d motor unloaded (no propeller) at full duty on 3.7 V.
  sim::MotorParameters bare = set("micro3d");
  bare.thrust_n_s2 = 0;
  bare.drag_nm_s2 = 0;
  Bench unloaded(bare);
  unloaded.run(3.0, driven(1.0), 3.7);
  std::printf("  micro3d unloaded at 3.7 V: %.0f rpm, %.3f A\n", unloaded.motor.speed() * kRpm, unloaded.motor.current());
  EXPECT_NEAR(unloaded.motor.speed() * kRpm, 48000, 0.05 * 48000);
  EXPECT_NEAR(unloaded.motor.current(), 0.10, 0.01);
}

TEST(MotorBench, SpinUpFromRest) {
  for (const char* name : {"micro3d", "crazyflie2"}) {
    for (double duty : {0.5, 1.0}) {
      Bench settled(set(name));
      settled.run(3.0, driven(duty), 3.7);
      const double target = settled.motor.speed();
      Bench b(set(name));
      double t63 = -1, t90 = -1, peak_current = 0;
      for (int i = 0; i < 4000; ++i) {
        b.run(kStep, driven(duty), 3.7);
        peak_current = std::max(peak_current, b.motor.battery_current());
        if (t63 < 0 && b.motor.speed() >= 0.632 * target) t63 = b.t;
        if (t90 < 0 && b.motor.speed() >= 0.9 * target) t90 = b.t;
      }
      std::printf("  %-11s duty %.1f: %6.0f rpm settled, 63 %% at %5.1f ms, 90 %% at %5.1f ms, peak battery current %.2f A\n",
                  name, duty, target * kRpm, t63 * 1000, t90 * 1000, peak_current);
      EXPECT_GT(t63, 0.005) << name;
      EXPECT_LT(t90, 0.5) << name;
      EXPECT_GT(t90, t63) << name;
      EXPECT_GT(peak_current, 1.3 * settled.motor.battery_current()) << name << ": starting draws more than running";
    }
  }
}

TEST(MotorBench, CoastDownWithTheBridgeOpenThroughTheDeadTime) {
  // The firmware leaves the bridge open for its dead time of 100 000 us
  // (its own clock runs about a tenth fast, so about 91 ms of real time).
  for (const char* name : {"micro3d", "crazyflie2"}) {
    Bench b(set(name));
    b.run(2.0, driven(0.45), 3.8);
    const double before = b.motor.speed();
    // The winding's current dies away through the diodes within the first
    // step; after it nothing flows.
    double drawn = 0;
    for (int i = 0; i < 364; ++i) {
      b.run(kStep, open(), 3.8);
      if (i > 0) drawn += std::fabs(b.motor.battery_current());
    }
    const double left = b.motor.speed() / before;
    std::printf("  %-11s coasting 91 ms from %.0f rpm: %.0f rpm left (%.0f %%)\n", name, before * kRpm,
                b.motor.speed() * kRpm, 100 * left);
    EXPECT_GT(left, 0.4) << name << ": a propeller coasts for hundreds of milliseconds";
    EXPECT_LT(left, 0.95) << name;
    EXPECT_EQ(drawn, 0.0) << name << ": an open bridge draws nothing below the supply";
    EXPECT_EQ(b.motor.current(), 0.0) << name;
  }
}

TEST(MotorBench, ReversalBrakesWithReverseCurrentAndAShortBrakesHarderThanCoasting) {
  for (const char* name : {"micro3d", "crazyflie2"}) {
    Bench b(set(name));
    b.run(2.0, driven(1.0), 3.7);
    const double steady = b.motor.battery_current();
    const double forward = b.motor.speed();
    double peak = 0, most_negative_winding = 0, to_standstill = -1;
    for (int i = 0; i < 4000; ++i) {
      b.run(kStep, driven(1.0, MotorDrive::inverted), 3.7);
      peak = std::max(peak, b.motor.battery_current());
      most_negative_winding = std::min(most_negative_winding, b.motor.current());
      if (to_standstill < 0 && b.motor.speed() <= 0) to_standstill = b.t - 2.0;
    }
    std::printf("  %-11s full reversal from %.0f rpm: battery current %.2f A running, %.2f A peak reversing; "
                "standstill after %.1f ms; %.0f rpm reversed\n",
                name, forward * kRpm, steady, peak, most_negative_winding < 0 ? to_standstill * 1000 : -1.0,
                b.motor.speed() * kRpm);
    EXPECT_GT(peak, 1.5 * steady) << name << ": driving against the back-EMF";
    EXPECT_LT(most_negative_winding, -1.5 * steady) << name;
    EXPECT_GT(to_standstill, 0.001) << name;
    EXPECT_LT(b.motor.speed(), -0.3 * forward) << name << ": turning the other way at the end";

    // Both direction inputs high shorts the winding: it brakes a rotor
    // faster than coasting does.
    Bench shorted(set(name)), coasting(set(name));
    shorted.run(2.0, driven(0.6), 3.7);
    coasting.run(2.0, driven(0.6), 3.7);
    BridgeDrive both_high;
    both_high.shorted = 1;
    shorted.run(0.05, both_high, 3.7);
    coasting.run(0.05, open(), 3.7);
    EXPECT_LT(shorted.motor.speed(), coasting.motor.speed()) << name;
    EXPECT_LT(shorted.motor.current(), 0) << name;
  }
}

TEST(MotorBench, FrameTorqueLeadsTheSpeedChange) {
  // The frame takes the torque that accelerates the rotor at once; the drag
  // torque follows only with the speed.
  for (const char* name : {"micro3d", "crazyflie2"}) {
    Bench b(set(name));
    b.run(2.0, driven(0.4), 3.8);
    const double w0 = b.motor.speed(), torque0 = b.motor.reaction_torque(), drag0 = b.motor.drag_torque();
    b.run(0.002, driven(0.6), 3.8);  // 2 ms after the step
    const double speed_share = (b.motor.speed() - w0) / w0;
    const double torque_change = std::fabs(b.motor.reaction_torque() - torque0);
    const double drag_change = b.motor.drag_torque() - drag0;
    std::printf("  %-11s 2 ms after a duty step 0.4 -> 0.6: speed +%.1f %%, frame torque %+.2e N m, drag %+.2e N m\n",
                name, 100 * speed_share, b.motor.reaction_torque() - torque0, drag_change);
    EXPECT_LT(speed_share, 0.05) << name;
    EXPECT_GT(torque_change, 5 * drag_change) << name;
    // Counter-clockwise rotor speeding up: the frame turns clockwise (negative).
    EXPECT_LT(b.motor.reaction_torque() - torque0, 0) << name;
    // Settled, the frame takes the drag alone.
    b.run(2.0, driven(0.6), 3.8);
    EXPECT_NEAR(b.motor.reaction_torque(), -b.motor.drag_torque(), 1e-3 * b.motor.drag_torque()) << name;
  }
}

TEST(MotorBench, TurningBackwardsUsesTheReversedCoefficients) {
  struct Case {
    PropellerSpin spin;
    double upright_torque_sign;  // about the craft's up axis, counter-clockwise positive
  } cases[] = {{PropellerSpin::counter_clockwise, -1}, {PropellerSpin::clockwise, +1}};
  const sim::MotorParameters p = set("micro3d");
  for (const Case& c : cases) {
    Bench up(p, c.spin), down(p, c.spin);
    up.run(2.0, driven(0.7), 3.8);
    down.run(2.0, driven(0.7, MotorDrive::inverted), 3.8);
    EXPECT_GT(up.motor.thrust(), 0);
    EXPECT_LT(down.motor.speed(), 0);
    EXPECT_GT(up.motor.reaction_torque() * c.upright_torque_sign, 0);
    EXPECT_LT(down.motor.reaction_torque() * c.upright_torque_sign, 0);
    const double w_up = up.motor.speed(), w_down = down.motor.speed();
    EXPECT_NEAR(down.motor.thrust() / up.motor.thrust(), -p.reverse_thrust_ratio * (w_down * w_down) / (w_up * w_up), 1e-9);
  }
  // With the reversed coefficients equal to the forward ones, the motor is symmetric.
  sim::MotorParameters symmetric = p;
  symmetric.reverse_thrust_ratio = symmetric.reverse_drag_ratio = 1;
  Bench up(symmetric), down(symmetric);
  up.run(1.0, driven(0.7), 3.8);
  down.run(1.0, driven(0.7, MotorDrive::inverted), 3.8);
  EXPECT_NEAR(down.motor.speed(), -up.motor.speed(), 1e-6 * up.motor.speed());
  EXPECT_NEAR(down.motor.thrust(), -up.motor.thrust(), 1e-6 * up.motor.thrust());
}

TEST(MotorBench, AGlitchWeighsWhatItLasts) {
  // The firmware re-initialises a timer channel on every duty write, its
  // output off for a few microseconds: as a share of the step it costs that
  // share, not the whole step.
  const sim::MotorParameters p = set("micro3d");
  Bench steady(p), glitched(p), dropped(p);
  steady.run(1.0, driven(0.4), 3.8);
  glitched.run(1.0, driven(0.4), 3.8);
  dropped.run(1.0, driven(0.4), 3.8);
  BridgeDrive with_glitch = driven(0.4);
  with_glitch.upright_on = 0.4 * (1 - 4.0 / 250);  // the output off for 4 us of the 250
  steady.run(kStep, driven(0.4), 3.8);
  glitched.run(kStep, with_glitch, 3.8);
  dropped.run(kStep, driven(0.0), 3.8);
  const double glitch_loss = steady.motor.speed() - glitched.motor.speed();
  const double dropout_loss = steady.motor.speed() - dropped.motor.speed();
  EXPECT_GT(glitch_loss, 0);
  EXPECT_LT(glitch_loss, 0.1 * dropout_loss);
}

TEST(MotorModel, RejectsAMotorWithoutWindingOrRotor) {
  sim::MotorParameters p = set("micro3d");
  for (double sim::MotorParameters::*field : {&sim::MotorParameters::resistance_ohm, &sim::MotorParameters::inductance_h,
                                              &sim::MotorParameters::back_emf_v_s,
                                              &sim::MotorParameters::rotor_inertia_kg_m2}) {
    sim::MotorParameters bad = p;
    bad.*field = 0;
    EXPECT_THROW(Motor(bad, PropellerSpin::clockwise), std::invalid_argument);
  }
}

}  // namespace
