#include "control.h"
#include "motor_board.h"

namespace {
class Sequencer : public MotorBoard {
 protected:
  void enter(int s, uint32_t now, uint32_t elapsed = 0) { put_sequencer_in(s, now, elapsed); }
};
}  // namespace

TEST_F(Sequencer, Transitions) {
  struct Case {
    int stage;
    uint32_t elapsed;  // in the dead time
    int request;
    int stage_after;
    int pwmdir_after;
    bool pf1, pa4;
  } cases[] = {
      {0, 0, 0, 1, 1, false, false},      {0, 0, 1, 0, 1, false, true},
      {5, 0, 0, 5, 0, true, false},       {5, 0, 1, 1, 0, false, false},
      {1, 50000, 0, 1, 0, false, false},  {1, 50000, 1, 1, 0, false, false},
      {1, 100001, 0, 5, 0, true, false},  {1, 100001, 1, 0, 1, false, true},
      {0, 0, 2, 0, 1, false, true},       {5, 0, -1, 5, 0, true, false},
      {1, 200000, 7, 1, 0, false, false}, {1, 200000, 2, 1, 0, false, false},
  };
  uint32_t now = 2000000;
  for (const Case& c : cases) {
    now += 1000000;
    enter(c.stage, now, c.elapsed);
    const unsigned long bridgetime_before = bridgetime;
    bridge_sequencer(c.request);
    EXPECT_EQ(stage, c.stage_after) << c.stage << " asked " << c.request;
    EXPECT_EQ(pwmdir, c.pwmdir_after) << c.stage << " asked " << c.request;
    EXPECT_EQ(pf1(), c.pf1) << c.stage << " asked " << c.request;
    EXPECT_EQ(pa4(), c.pa4) << c.stage << " asked " << c.request;
    if (c.stage != 1 && c.stage_after == 1) {
      EXPECT_EQ(bridgetime, now);  // the dead time starts at the entering call
      EXPECT_EQ(compares(), (std::array<uint32_t, 8>{}));
    } else {
      EXPECT_EQ(bridgetime, bridgetime_before);
    }
  }
  EXPECT_TRUE(board.h_bridges.violations().empty()) << board.h_bridges.violations()[0].describe();
}

TEST_F(Sequencer, DeadTimeEndsAtTheFirstCallAfterATenthOfASecond) {
  enter(5, 3000000);
  bridge_sequencer(1);
  ASSERT_EQ(stage, 1);
  for (uint32_t t = 1000; t <= 100000; t += 1000) {
    at(3000000 + t);
    bridge_sequencer(1);
    ASSERT_EQ(stage, 1) << t;
  }
  // Exactly 100 000 us is still the dead time; 100 001 us ends it.
  at(3000000 + 100000);
  bridge_sequencer(1);
  EXPECT_EQ(stage, 1);
  EXPECT_FALSE(pa4());
  at(3000000 + 100001);
  bridge_sequencer(1);
  EXPECT_EQ(stage, 0);
  EXPECT_EQ(pwmdir, 1);
  EXPECT_TRUE(pa4());
  EXPECT_FALSE(pf1());
}

TEST_F(Sequencer, FlippingRequestsNeitherExtendNorRestartTheDeadTime) {
  // The request of the first call after the dead time is the one carried out.
  for (int last_request : {0, 1}) {
    const uint32_t t0 = 3000000 + 1000000 * static_cast<uint32_t>(last_request);
    enter(0, t0);
    bridge_sequencer(0);
    ASSERT_EQ(stage, 1);
    int request = 1;
    for (uint32_t t = 1000; t <= 100000; t += 1000) {
      at(t0 + t);
      bridge_sequencer(request);
      request = 1 - request;
      ASSERT_EQ(stage, 1) << t;
      ASSERT_EQ(bridgetime, t0);
    }
    at(t0 + 100001);
    bridge_sequencer(last_request);
    EXPECT_EQ(stage, last_request == 0 ? 5 : 0);
    EXPECT_EQ(pwmdir, last_request);
  }
}

TEST_F(Sequencer, TheClockWrapDoesNotDisturbTheDeadTime) {
  const uint32_t start = 0xFFFFFFFFu - 50000u;
  enter(0, 3000000);
  jump_firmware_clock(start);
  bridge_sequencer(0);
  EXPECT_EQ(bridgetime, start);
  at(start + 60000);  // past the wrap
  EXPECT_LT(start + 60000, start);
  bridge_sequencer(0);
  EXPECT_EQ(stage, 1);
  at(start + 100000);
  bridge_sequencer(0);
  EXPECT_EQ(stage, 1);
  at(start + 100001);
  bridge_sequencer(0);
  EXPECT_EQ(stage, 5);
}

TEST_F(Sequencer, WhatTheBridgesSeeThroughADeadTime) {
  PinRecorder pf1_pin(board, sim::wiring::kDirection0);
  PinRecorder pa4_pin(board, sim::wiring::kDirection1);
  // From power-up to direction 0, then to direction 1, running the motors in each.
  uint32_t t = 2000000;
  for (int target : {0, 1}) {
    const int request = target;
    at(t);
    bridge_sequencer(request);
    ASSERT_EQ(stage, 1);
    for (int m = 0; m < 4; ++m) {
      EXPECT_EQ(board.h_bridges.drive(m).direction, -1);
      EXPECT_EQ(board.h_bridges.drive(m).signed_fraction(), 0.0);
    }
    // During the dead time duty still goes to the set of the direction before it.
    at(t + 50000);
    bridge_sequencer(request);
    for (int m = 0; m < 4; ++m) pwm_set(m, 0.4f);
    const int previous = pwmdir;
    for (int m = 0; m < 4; ++m) {
      EXPECT_EQ((previous == 1 ? forward(m) : reverse(m)).compare(), 1228u);
      EXPECT_EQ((previous == 1 ? reverse(m) : forward(m)).compare(), 0u);
      EXPECT_EQ(board.h_bridges.drive(m).signed_fraction(), 0.0);
    }
    at(t + 100001);
    bridge_sequencer(request);
    EXPECT_EQ(pwmdir, target);
    for (int m = 0; m < 4; ++m) pwm_set(m, 0.4f);
    for (int m = 0; m < 4; ++m) {
      EXPECT_EQ(board.h_bridges.drive(m).direction, target);
      EXPECT_DOUBLE_EQ(board.h_bridges.drive(m).signed_fraction(), (target == 0 ? 1 : -1) * 1228.0 / 3072);
    }
    t += 1000000;
  }
  EXPECT_TRUE(board.h_bridges.violations().empty()) << board.h_bridges.violations()[0].describe();
  // PF1 high, then both low for the dead time (a few microseconds less: the
  // time stamp is taken before the outputs go low), then PA4 high.
  ASSERT_EQ(pf1_pin.changes.size(), 2u);
  ASSERT_EQ(pa4_pin.changes.size(), 1u);
  EXPECT_NEAR(sim::to_seconds(pa4_pin.changes[0].at - pf1_pin.changes[1].at), 0.100001, 10e-6);
}
