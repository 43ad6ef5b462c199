#include "gpio.h"
#include "motor_board.h"

namespace {
using Kind = sim::HBridgeViolation::Kind;

class HBridge : public MotorBoard {
 protected:
  const std::vector<sim::HBridgeViolation>& violations() { return board.h_bridges.violations(); }
};
}  // namespace

TEST_F(HBridge, DriveFollowsTheSelectedDirectionsInput) {
  for (int m = 0; m < 4; ++m) {
    pwm_set_forward(m, 0.25f);
    pwm_set_reverse(m, 0.5f);
  }
  // No direction selected: nothing reaches the motors.
  for (int m = 0; m < 4; ++m) {
    EXPECT_EQ(board.h_bridges.drive(m).signed_fraction(), 0.0);
    EXPECT_EQ(board.h_bridges.drive(m).direction, -1);
  }
  GPIO_WriteBit(GPIOF, GPIO_PIN_1, Bit_SET);
  for (int m = 0; m < 4; ++m) {
    EXPECT_DOUBLE_EQ(board.h_bridges.drive(m).signed_fraction(), 0.5);  // upright: thrust up
    EXPECT_EQ(board.h_bridges.drive(m).direction, 0);
  }
  GPIO_WriteBit(GPIOF, GPIO_PIN_1, Bit_RESET);
  board.clock.advance(sim::milliseconds(100));
  GPIO_WriteBit(GPIOA, GPIO_PIN_4, Bit_SET);
  for (int m = 0; m < 4; ++m) {
    EXPECT_DOUBLE_EQ(board.h_bridges.drive(m).signed_fraction(), -0.25);
    EXPECT_EQ(board.h_bridges.drive(m).direction, 1);
  }
}

TEST_F(HBridge, BothDirectionInputsHigh) {
  GPIO_WriteBit(GPIOF, GPIO_PIN_1, Bit_SET);
  const uint64_t when = board.clock.now() + sim::NativePort::kFlatAccessCycles;
  GPIO_WriteBit(GPIOA, GPIO_PIN_4, Bit_SET);
  EXPECT_EQ(board.h_bridges.drive(0).direction, -1);
  EXPECT_EQ(board.h_bridges.drive(0).signed_fraction(), 0.0);
  ASSERT_GE(violations().size(), 1u);
  EXPECT_EQ(violations()[0].kind, Kind::both_directions_high);
  EXPECT_EQ(violations()[0].at, when);
  // recorded once while it lasts
  GPIO_WriteBit(GPIOA, GPIO_PIN_4, Bit_SET);
  EXPECT_EQ(std::count_if(violations().begin(), violations().end(),
                          [](const auto& v) { return v.kind == Kind::both_directions_high; }),
            1);
}

TEST_F(HBridge, ReversingNeedsADeadTimeWithBothInputsLow) {
  struct Case {
    double off_s;  // both low between the two directions, -1: no pause at all
    bool violation;
  } cases[] = {{-1, true}, {0.01, true}, {0.0799, true}, {0.08, false}, {0.1, false}, {0.5, false}};
  int dir = 0;
  pwm_dir(dir);
  for (const Case& c : cases) {
    const size_t before = violations().size();
    if (c.off_s >= 0) {
      pwm_dir(2);
      board.clock.advance(sim::seconds(c.off_s));
    }
    dir = 1 - dir;
    pwm_dir(dir);
    EXPECT_EQ(violations().size(), before + (c.violation ? 1 : 0)) << c.off_s;
    if (c.violation && violations().size() > before) {
      EXPECT_EQ(violations().back().kind, Kind::direction_change_without_dead_time);
      EXPECT_NEAR(violations().back().dead_time_s, c.off_s < 0 ? 0 : c.off_s, 1e-5);
    }
  }
}

TEST_F(HBridge, PausingAndResumingTheSameDirectionIsFine) {
  pwm_dir(0);
  pwm_dir(2);
  board.clock.advance(sim::milliseconds(5));
  pwm_dir(0);
  EXPECT_TRUE(violations().empty());
}

TEST_F(HBridge, DutyOnTheInputOfTheUnselectedDirection) {
  pwm_dir(0);
  pwm_set_forward(2, 0.3f);
  ASSERT_EQ(violations().size(), 1u);
  EXPECT_EQ(violations()[0].kind, Kind::duty_on_unselected_input);
  EXPECT_EQ(violations()[0].motor, 2);
  // The selected input decides what reaches the motor.
  EXPECT_EQ(board.h_bridges.drive(2).signed_fraction(), 0.0);
  pwm_set_forward(2, 0);
  // Both inputs low: duty anywhere drives nothing and is no fault.
  pwm_dir(2);
  pwm_set_forward(1, 0.3f);
  pwm_set_reverse(1, 0.3f);
  EXPECT_EQ(violations().size(), 1u);
  // Selecting a direction while the other input still carries duty is.
  board.clock.advance(sim::milliseconds(200));
  GPIO_WriteBit(GPIOA, GPIO_PIN_4, Bit_SET);
  ASSERT_EQ(violations().size(), 2u);
  EXPECT_EQ(violations()[1].kind, Kind::duty_on_unselected_input);
  EXPECT_EQ(violations()[1].motor, 1);
  EXPECT_NE(violations()[1].describe().find("motor 1"), std::string::npos);
}

TEST_F(HBridge, TheMeanDriveWeighsEachStateByHowLongItLasted) {
  for (int m = 0; m < 4; ++m) board.h_bridges.take_mean_drive(m);  // start an interval here
  pwm_dir(0);  // direction 0, upright
  pwm_set(1, 0.5f);
  board.clock.advance(sim::microseconds(600));
  pwm_set(1, 0.25f);  // a duty write: the channel re-initialised, off for a moment
  board.clock.advance(sim::microseconds(400));
  const sim::BridgeDrive mean = board.h_bridges.take_mean_drive(1);
  const double span_us = 1000.0 + 2 * sim::NativePort::kFlatAccessCycles / 48.0;  // and the writes' own time, roughly
  EXPECT_NEAR(mean.upright_selected, 1.0, 0.02);
  EXPECT_NEAR(mean.upright_on, (0.5 * 600 + 0.25 * 400) / span_us, 0.01);
  EXPECT_EQ(mean.inverted_selected, 0.0);
  // The next interval starts where this one ended.
  board.clock.advance(sim::microseconds(250));
  const sim::BridgeDrive next = board.h_bridges.take_mean_drive(1);
  EXPECT_DOUBLE_EQ(next.upright_selected, 1.0);
  EXPECT_NEAR(next.upright_on, 0.25, 1e-3);
  // The dead time: both direction inputs low, the bridge open.
  pwm_dir(2);
  board.clock.advance(sim::microseconds(250));
  const sim::BridgeDrive open = board.h_bridges.take_mean_drive(1);
  EXPECT_GT(open.open(), 0.95);
}

TEST_F(HBridge, TheFourMeansTakenAtOnceAreTheOnesTakenOneByOne) {
  pwm_dir(0);
  for (int m = 0; m < 4; ++m) pwm_set(m, 0.2f + 0.1f * static_cast<float>(m));
  // The same interval twice, from the same state: a duty changed part-way and put back.
  auto interval = [&] {
    pwm_set(2, 0.6f);
    board.clock.advance(sim::microseconds(300));
    pwm_set(2, 0.4f);
    board.clock.advance(sim::microseconds(200));
  };
  board.h_bridges.take_mean_drives();  // both intervals start at a take
  interval();
  const std::array<sim::BridgeDrive, 4> together = board.h_bridges.take_mean_drives();
  interval();
  for (int m = 0; m < 4; ++m) {
    const sim::BridgeDrive& a = together[static_cast<size_t>(m)];
    const sim::BridgeDrive b = board.h_bridges.take_mean_drive(m);
    EXPECT_EQ(a.upright_selected, b.upright_selected) << m;
    EXPECT_EQ(a.upright_on, b.upright_on) << m;
    EXPECT_EQ(a.inverted_selected, b.inverted_selected) << m;
    EXPECT_EQ(a.inverted_on, b.inverted_on) << m;
    EXPECT_EQ(a.shorted, b.shorted) << m;
  }
  EXPECT_GT(together[2].upright_on, 0.45);  // motor 2's 0.6 for part of the interval is in its mean
}
