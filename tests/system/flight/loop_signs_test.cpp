// The sign of every rate loop on the simulated craft, with the firmware's own
// mixer and motor output: a positive `pidoutput[i]` alone must turn the craft
// so that its `gyro[i]` grows positive, with the motors turning the upright
// way and with them reversed for inverted flight. Negative feedback needs
// nothing more.
#include <gtest/gtest.h>

#include "control.h"
#include "drv_clk.h"
#include "drv_gpio.h"
#include "drv_i2c.h"
#include "drv_pwm.h"
#include "drv_time.h"
#include "main.h"
#include "native_fixture.h"
#include "pid.h"
#include "rx_bayang_protocol.h"
#include "sixaxis.h"
#include "world/craft.h"
#include "world/craft_frame.h"
#include "world/craft_motion.h"

namespace {

struct SignCase {
  const char* name;
  int axis;
  float throttle_stick;  // above centre: upright; below: inverted-flight direction
};

class LoopSigns : public NativeFixture, public ::testing::WithParamInterface<SignCase> {};

// The firmware's control step on a craft hovering high up, with the rate
// PID's gains at zero and its integrator of one axis held at +0.05: that
// axis's output alone, open loop. Returns the craft's rate on that axis in
// the firmware's gyro convention after 0.15 s, and the other two axes'.
std::array<double, 3> open_loop_response(sim::Board& board, int axis, float throttle_stick) {
  sim::Craft craft;
  sim::RigidBodyState start;
  start.position = Eigen::Vector3d(0, 0, 20);
  craft.set_state(start);
  sim::CraftMotion motion(craft);
  board.motion_sensor.set_motion(&motion);
  const uint64_t step = sim::microseconds(250);
  board.clock.schedule_every(step, step, [&] {
    std::array<sim::MotorDrive, 4> drives;
    for (int m = 0; m < 4; ++m) drives[static_cast<size_t>(m)] = board.h_bridges.drive(m);
    craft.step(sim::to_seconds(step), drives);
  });

  clk_init();
  gpio_init();
  i2c_init();
  pwm_init();
  time_init();
  sixaxis_init();
  for (int i = 0; i < 3; ++i) pidkp[i] = pidki[i] = pidkd[i] = 0;
  looptime = 0.001f;
  std::array<double, 3> rate{};
  // Arm with the stick above centre, move it to its side, wait out the
  // direction's dead time with the outputs at zero, then hold the output.
  for (int ms = 0; ms < 350; ++ms) {
    rx[3] = ms < 20 ? 0.9f : throttle_stick;
    ierror[axis] = ms < 200 ? 0.0f : 0.05f;
    sixaxis_read();
    control();
    board.clock.advance(sim::milliseconds(1));
  }
  rate = sim::firmware_rates(craft.state().body_rate);
  board.motion_sensor.set_motion(nullptr);
  return rate;
}

}  // namespace

TEST_P(LoopSigns, APositiveOutputAloneTurnsTheCraftThatWay) {
  const SignCase& c = GetParam();
  std::array<double, 3> rate = open_loop_response(board, c.axis, c.throttle_stick);
  EXPECT_GT(rate[c.axis], 0.2) << c.name;  // rad/s after 0.15 s
  for (int other = 0; other < 3; ++other) {
    if (other != c.axis) {
      EXPECT_LT(std::abs(rate[other]), 0.2 * std::abs(rate[c.axis])) << c.name << " axis " << other;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    BothDirections, LoopSigns,
    ::testing::Values(SignCase{"roll upright", 0, 0.9f}, SignCase{"pitch upright", 1, 0.9f},
                      SignCase{"yaw upright", 2, 0.9f}, SignCase{"roll inverted", 0, 0.1f},
                      SignCase{"pitch inverted", 1, 0.1f}, SignCase{"yaw inverted", 2, 0.1f}),
    [](const ::testing::TestParamInfo<SignCase>& info) {
      std::string n = info.param.name;
      for (char& ch : n) ch = ch == ' ' ? '_' : ch;
      return n;
    });
