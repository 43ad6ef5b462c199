// Ground contact beyond the craft's landing limits is a crash; a landing is not.
#include <gtest/gtest.h>

#include <cmath>

#include "craft_helpers.h"
#include "world/craft_frame.h"

namespace {

using Eigen::Vector3d;

TEST(Crashes, HardOrTiltedGroundContactIsACrashAGentleLandingIsNot) {
  const sim::CraftParameters p = sim::default_craft();
  struct Case {
    const char* what;
    double height_m;
    Vector3d velocity;
    sim::FirmwareAttitude attitude;
    bool crash;
    double min_down_m_s, min_tilt_deg;  // what the crash reports, at least
  } cases[] = {
      {"fall from 3.6 m", 3.6, Vector3d::Zero(), {0, 0, 0}, true, 7.0, 0},
      {"flip into the ground at 54 degrees", 0.05, Vector3d(0, 0, -1.0), {54, 0, 0}, true, 0.9, 50},
      {"fast slide on touching down", 0.02, Vector3d(2.5, 0, -0.3), {0, 0, 0}, true, 0, 0},
      {"landing at 0.5 m/s, level", 0.05, Vector3d(0, 0, -0.5), {0, 0, 0}, false, 0, 0},
      {"landing at 1 m/s, tilted 15 degrees", 0.02, Vector3d(0.3, 0, -1.0), {15, 5, 0}, false, 0, 0},
  };
  for (const Case& c : cases) {
    sim::Craft craft(p);
    sim::RigidBodyState s;
    s.position.z() = c.height_m;
    s.velocity = c.velocity;
    s.attitude = sim::attitude_from_firmware(c.attitude);
    craft.set_state(s);
    craft_test::fly(craft, 1.5, craft_test::all_motors(0, -1));
    ASSERT_TRUE(craft.on_ground()) << c.what;
    EXPECT_EQ(craft.crashes().size(), c.crash ? 1u : 0u) << c.what;
    if (!c.crash || craft.crashes().empty()) continue;
    const sim::Crash& crash = craft.crashes()[0];
    EXPECT_GE(crash.vertical_speed_m_s, c.min_down_m_s) << c.what;
    EXPECT_GE(crash.tilt_deg, c.min_tilt_deg) << c.what;
    EXPECT_GT(crash.time_s, 0) << c.what;
  }
}

TEST(Crashes, TheLimitsAreTheSetsAndAScenarioMayMoveThem) {
  sim::CraftParameters p = sim::default_craft();
  p.crash.vertical_speed_m_s = 10;  // a very sturdy craft
  sim::Craft craft(p);
  sim::RigidBodyState s;
  s.position.z() = 3.6;
  craft.set_state(s);
  craft_test::fly(craft, 1.5, craft_test::all_motors(0, -1));
  EXPECT_TRUE(craft.crashes().empty());
}

}  // namespace
