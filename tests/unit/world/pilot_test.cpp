#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "control.h"
#include "firmware_clock.h"
#include "gestures.h"
#include "rx_bayang_protocol.h"
#include "world/pilot.h"
#include "world/scenario.h"
#include "world/scenario_events.h"

namespace {

using sim::CraftView;
using sim::parse_scenario;
using sim::Pilot;
using sim::StickState;

const CraftView kOnGround{0, 0};

TEST(Pilot, KeyframesStepOrRampEachStickOnItsOwn) {
  Pilot pilot(parse_scenario(R"(
duration = 20
[[sticks]]
at = 2
roll = 0.5
[[sticks]]
at = 3
pitch = -0.4
[[sticks]]
at = 4
roll = -0.5
ramp = true
[[sticks]]
at = 6
yaw = 1.0
ramp = true
[[sticks]]
at = 8
throttle = 0.9
roll = 0
[[sticks]]
at = 10
throttle = 0.7
ramp = true
)",
                             "k.toml"));
  struct Case {
    double t, roll, pitch, yaw, throttle;
  } cases[] = {
      // At rest before any keyframe, throttle at centre; the yaw keyframe at
      // 6 s ramps, and as yaw's first keyframe it ramps from rest at 0 s.
      {0.0, 0, 0, 0, 0.5},
      {1.999, 0, 0, 1.999 / 6, 0.5},
      {2.0, 0.5, 0, 2.0 / 6, 0.5},  // a step takes effect at its time
      {3.0, 0.0, -0.4, 3.0 / 6, 0.5},
      // The roll ramp runs from roll's previous keyframe (2 s), not from the
      // pitch keyframe at 3 s: 0.5 -> -0.5 over 2 s.
      {3.5, -0.25, -0.4, 3.5 / 6, 0.5},
      {4.0, -0.5, -0.4, 4.0 / 6, 0.5},
      {7.0, -0.5, -0.4, 1.0, 0.5},
      {8.0, 0, -0.4, 1.0, 0.9},
      {9.0, 0, -0.4, 1.0, 0.8},
      {15.0, 0, -0.4, 1.0, 0.7},
  };
  for (const Case& c : cases) {
    StickState s = pilot.sticks_at(c.t, kOnGround);
    EXPECT_NEAR(s.roll, c.roll, 1e-12) << c.t;
    EXPECT_NEAR(s.pitch, c.pitch, 1e-12) << c.t;
    EXPECT_NEAR(s.yaw, c.yaw, 1e-12) << c.t;
    EXPECT_NEAR(s.throttle, c.throttle, 1e-12) << c.t;
  }
}

TEST(Pilot, SwitchKeyframesSetOnlyWhatTheyName) {
  Pilot pilot(parse_scenario(R"(
duration = 10
[[switches]]
at = 1
level = true
headless = true
[[switches]]
at = 2
high_rate = true
[[switches]]
at = 3
level = false
return_home = true
)",
                             "s.toml"));
  struct Case {
    double t;
    bool level, high_rate, headless, return_home;
  } cases[] = {
      {0.5, false, false, false, false},
      {1.0, true, false, true, false},
      {2.5, true, true, true, false},
      {3.0, false, true, true, true},
  };
  for (const Case& c : cases) {
    StickState s = pilot.sticks_at(c.t, kOnGround);
    EXPECT_EQ(s.level, c.level) << c.t;
    EXPECT_EQ(s.high_rate, c.high_rate) << c.t;
    EXPECT_EQ(s.headless, c.headless) << c.t;
    EXPECT_EQ(s.return_home, c.return_home) << c.t;
  }
}

TEST(Pilot, AltitudeHoldTakesOnlyTheThrottleAndOnlyInsideItsSegment) {
  Pilot pilot(parse_scenario(R"(
duration = 10
[[sticks]]
at = 1
throttle = 0.3
roll = 0.2
[[altitude_hold]]
from = 2
until = 4
altitude = 1
)",
                             "h.toml"));
  EXPECT_EQ(pilot.sticks_at(1.5, kOnGround).throttle, 0.3);
  StickState held = pilot.sticks_at(2.0, kOnGround);
  EXPECT_GE(held.throttle, 0.61);  // above centre: arms the motors, upright
  EXPECT_EQ(held.roll, 0.2);
  EXPECT_TRUE(pilot.holding_altitude(3.99));
  EXPECT_FALSE(pilot.holding_altitude(4.0));
  EXPECT_EQ(pilot.sticks_at(4.0, kOnGround).throttle, 0.3);
}

// The firmware's own recogniser, called once per 1 ms control step with the
// sticks the transmitter sends every 2 ms, on a firmware clock running at
// `clock_rate` times real time (about 1.1 in flight, since every clock read
// adds 3 us). The firmware's state lives on from one call of this to the
// next, as it would in one power-on.
std::vector<std::pair<int, double>> commands_recognised(const std::string& gesture, double clock_rate,
                                                        uint32_t clock_start_us) {
  // The stick is pushed up just before, so the gesture's own pause has to make the idle centre.
  std::string text = "duration = 12\n[[sticks]]\nat = 3\npitch = 1.0\n[[gestures]]\nat = 4\ngesture = \"" + gesture + "\"\n";
  Pilot pilot(parse_scenario(text, "g.toml"));
  FirmwareClock clock;
  onground = 1;
  std::vector<std::pair<int, double>> commands;
  StickState sticks;
  for (int ms = 0; ms < 12000; ++ms) {
    double t = ms / 1000.0;
    if (ms % 2 == 0) sticks = pilot.sticks_at(t, kOnGround);
    rx[0] = static_cast<float>(sticks.roll);
    rx[1] = static_cast<float>(sticks.pitch);
    clock.set(clock_start_us + static_cast<uint32_t>(std::lround(t * clock_rate * 1e6)));
    if (int c = gestures2()) commands.push_back({c, t});
  }
  return commands;
}

TEST(PilotGestures, EachGestureCompletesItsCommandOnceOnFastAndTrueClocks) {
  uint32_t clock_start_us = 1000000;
  for (sim::StickGesture gesture :
       {sim::StickGesture::aux4_off, sim::StickGesture::aux4_on, sim::StickGesture::calibrate,
        sim::StickGesture::aux5_toggle}) {
    for (double clock_rate : {1.0, 1.1}) {
      SCOPED_TRACE(std::string(sim::gesture_name(gesture)) + " clock rate " + std::to_string(clock_rate));
      auto commands = commands_recognised(std::string(sim::gesture_name(gesture)), clock_rate, clock_start_us);
      clock_start_us += 20000000;
      ASSERT_EQ(commands.size(), 1u);
      EXPECT_EQ(commands[0].first, sim::gesture_command(gesture));
      // Reported 0.1 s into the last return to centre, before the gesture ends.
      EXPECT_GT(commands[0].second, 4.0 + sim::GestureTiming::kLength_s - sim::GestureTiming::kFinalCentre_s);
      EXPECT_LT(commands[0].second, 4.0 + sim::GestureTiming::kLength_s);
    }
  }
}

TEST(PilotGestures, HoldsSitInsideTheRecognisersWindowsWithMargin) {
  std::vector<sim::GestureStep> steps = sim::gesture_steps(sim::StickGesture::calibrate);
  ASSERT_EQ(steps.size(), 7u);
  auto length = [&](size_t i) {
    return (i + 1 < steps.size() ? steps[i + 1].at : sim::GestureTiming::kLength_s) - steps[i].at;
  };
  EXPECT_GT(length(0), 1.0 * 1.3);  // the idle pause, with room for a clock 30 % slow
  for (size_t i = 1; i < steps.size(); ++i) {
    // Each position: more than 0.1 s and at most 0.5 s, even on a clock 10 % fast.
    EXPECT_GT(length(i), 0.1 * 1.5) << i;
    if (i + 1 < steps.size()) {
      EXPECT_LE(length(i) * 1.1, 0.5 * 0.75) << i;
    }
    bool flick = i % 2 == 1;
    EXPECT_EQ(steps[i].pitch, flick ? -1.0 : 0.0) << i;
    EXPECT_EQ(steps[i].roll, 0.0) << i;
  }
}

TEST(ScenarioEvents, LinkDisturbancesAndPower) {
  sim::Scenario s = parse_scenario(R"(
duration = 20
[transmitter]
power_on = 1
[[transmitter.events]]
at = 5
packet_loss = 0.3
[[transmitter.events]]
at = 6
power = "off"
corruption = 0.2
[[transmitter.events]]
at = 8
power = "on"
wrong_checksum = true
[[disturbances]]
at = 3
duration = 1
torque = [1, 0, 0]
[[disturbances]]
at = 3.5
duration = 1
torque = [1, 2, 0]
force = [0, 0, -1]
[[power_cycles]]
at = 10
off_for = 0.5
)",
                                   "e.toml");
  sim::ScenarioEvents events(s);
  EXPECT_FALSE(events.link_at(0.9).powered);
  EXPECT_TRUE(events.link_at(1.0).powered);
  sim::LinkState at5 = events.link_at(5.5);
  EXPECT_TRUE(at5.powered);
  EXPECT_EQ(at5.packet_loss, 0.3);
  sim::LinkState at6 = events.link_at(6.0);
  EXPECT_FALSE(at6.powered);
  EXPECT_EQ(at6.packet_loss, 0.3);  // kept
  EXPECT_EQ(at6.corruption, 0.2);
  sim::LinkState at9 = events.link_at(9.0);
  EXPECT_TRUE(at9.powered);
  EXPECT_TRUE(at9.wrong_checksum);

  std::vector<sim::DisturbancePulse> pulses = events.disturbance_pulses();
  ASSERT_EQ(pulses.size(), 2u);
  EXPECT_EQ(pulses[1].start_s, 3.5);
  EXPECT_EQ(pulses[1].duration_s, 1.0);
  EXPECT_EQ(pulses[1].torque_body_nm, Eigen::Vector3d(1, 2, 0));
  EXPECT_EQ(pulses[1].force_world_n, Eigen::Vector3d(0, 0, -1));

  EXPECT_TRUE(events.board_powered_at(9.99));
  EXPECT_FALSE(events.board_powered_at(10.0));
  EXPECT_FALSE(events.board_powered_at(10.49));
  EXPECT_TRUE(events.board_powered_at(10.5));
  EXPECT_EQ(events.power_on_times(), (std::vector<double>{0.0, 10.5}));
}

}  // namespace
