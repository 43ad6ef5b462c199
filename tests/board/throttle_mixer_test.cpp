#include <cmath>

#include "control.h"
#include "main.h"
#include "motor_board.h"
#include "pid.h"
#include "rx_bayang_protocol.h"
#include "sixaxis.h"

namespace {
class ThrottleMixer : public MotorBoard {
 protected:
  void SetUp() override {
    MotorBoard::SetUp();
    looptime = 0.001f;
  }
  // Motors at rest, sticks and rates zero: the rate PID gives nothing.
  void rest() {
    for (int i = 0; i < 4; ++i) hann_lastsample[i] = hann_lastsample2[i] = 0;
    for (int i = 0; i < 3; ++i) rx[i] = gyro[i] = 0;
  }
  // The sequencer settled on the side of the stick, so no dead time starts.
  void settle_for(float throttle_stick, uint32_t now) { put_sequencer_in(throttle_stick > 0.5f ? 5 : 0, now); }
};
}  // namespace

TEST_F(ThrottleMixer, DirectionRequestOnEveryStep) {
  struct Case {
    int stage_before;
    float stick;
    int failsafe;
    int armed;
    int stage_after;
  } cases[] = {
      {0, 0.0f, 0, 0, 0},  {0, 0.5f, 0, 0, 0}, {0, 0.5001f, 0, 0, 1}, {0, 1.0f, 0, 1, 1}, {0, 0.9f, 1, 1, 1},
      {5, 0.5f, 0, 1, 1},  {5, 0.2f, 1, 1, 1}, {5, 0.7f, 0, 1, 5},    {5, 0.45f, 0, 0, 1},
  };
  uint32_t now = 2000000;
  for (const Case& c : cases) {
    put_sequencer_in(c.stage_before, now += 1000000);
    rest();
    rx[3] = c.stick;
    failsafe = c.failsafe;
    throttlesafe_3d = c.armed;
    control();
    EXPECT_EQ(stage, c.stage_after) << c.stage_before << " stick " << c.stick;
  }
}

TEST_F(ThrottleMixer, ThrottleStick) {
  struct Case {
    int armed;
    float stick;
    int failsafe;
    int armed_after;
    int ledcommand;
    bool runs;
    float thrust;
  } cases[] = {
      {0, 0.0f, 0, 0, 0, false, 0},      // power-up with the stick at the bottom
      {0, 0.5f, 0, 0, 0, false, 0},      // centre is not above centre
      {0, 0.7f, 0, 1, 1, false, 0},      // arms, still idle this step
      {1, 0.5f, 0, 1, 0, false, 0},      {1, 0.4f, 0, 1, 0, false, 0},  {1, 0.6f, 0, 1, 0, false, 0},
      {1, 0.6003f, 0, 1, 0, false, 0},   {1, 0.6008f, 0, 1, 0, true, 0.002f},  // about 0.1004 off centre
      // a thrust of 0.001 is where the motors start: 0.0009 idles, 0.0011 runs, both ways
      {1, 0.60036f, 0, 1, 0, false, 0},  {1, 0.60044f, 0, 1, 0, true, 0.0011f},
      {1, 0.39964f, 0, 1, 0, false, 0},  {1, 0.39956f, 0, 1, 0, true, 0.0011f},
      {1, 0.605f, 0, 1, 0, true, 0.0125f}, {1, 0.395f, 0, 1, 0, true, 0.0125f},
      {1, 0.75f, 0, 1, 0, true, 0.375f}, {1, 0.25f, 0, 1, 0, true, 0.375f},
      {1, 1.0f, 0, 1, 0, true, 1.0f},    {1, 0.0f, 0, 1, 0, true, 1.0f},
      {1, 0.999023f, 0, 1, 0, true, 0.9975575f},
      {1, 1.0f, 1, 1, 0, false, 0},      // failsafe
      {1, 0.0f, 1, 1, 0, false, 0},
  };
  uint32_t now = 2000000;
  for (const Case& c : cases) {
    settle_for(c.stick, now += 1000000);
    rest();
    rx[3] = c.stick;
    failsafe = c.failsafe;
    throttlesafe_3d = c.armed;
    ledcommand = 0;
    onground = c.runs ? 1 : 0;
    control();
    const char* what = c.runs ? "runs" : "idles";
    EXPECT_EQ(throttlesafe_3d, c.armed_after) << c.stick << " " << what;
    EXPECT_EQ(ledcommand, c.ledcommand) << c.stick << " " << what;
    EXPECT_EQ(onground, c.runs ? 0 : 1) << c.stick << " " << what;
    if (c.runs) {
      for (int m = 0; m < 4; ++m) EXPECT_NEAR(hann_lastsample[m], c.thrust, 2e-6) << c.stick;
      EXPECT_NEAR(thrsum, 0.25f * c.thrust, 1e-6);  // the smoothing starts from rest
      const bool up = c.stick > 0.5f;
      for (int m = 0; m < 4; ++m) {
        EXPECT_GT((up ? reverse(m) : forward(m)).compare(), 0u);
        EXPECT_EQ((up ? forward(m) : reverse(m)).compare(), 0u);
      }
    } else {
      EXPECT_EQ(thrsum, 0.0f);
      EXPECT_EQ(compares(), (std::array<uint32_t, 8>{})) << c.stick;
      for (int m = 0; m < 4; ++m) EXPECT_EQ(hann_lastsample[m], 0.0f);
    }
  }
}

TEST_F(ThrottleMixer, FullThrottleReachesTheBridgesThroughTheSmoothing) {
  struct Case {
    float stick;
    double sign;  // of the drive: up the craft's up axis in the upright direction
  } cases[] = {{1.0f, 1.0}, {0.0f, -1.0}};
  uint32_t now = 2000000;
  throttlesafe_3d = 1;
  for (const Case& c : cases) {
    settle_for(c.stick, now += 1000000);
    rest();
    rx[3] = c.stick;
    // 0.25, 0.75, 1.0 after the smoothing, linearised: 0.206, 0.702, 1.0022 of full duty
    for (uint32_t compare : {633u, 2157u, 3072u}) {
      control();
      for (int m = 0; m < 4; ++m) {
        EXPECT_EQ((c.stick > 0.5f ? reverse(m) : forward(m)).compare(), compare) << c.stick << " motor " << m;
        EXPECT_DOUBLE_EQ(board.h_bridges.drive(m).signed_fraction(), c.sign * compare / 3072.0);
      }
    }
  }
  EXPECT_TRUE(board.h_bridges.violations().empty());
}

TEST_F(ThrottleMixer, MixerSignsPerMotor) {
  struct Sticks {
    float roll, pitch, yaw;
  } cases[] = {{0.2f, 0, 0}, {0, 0.2f, 0}, {0, 0, 0.2f}, {-0.1f, 0.15f, -0.05f}};
  throttlesafe_3d = 1;
  uint32_t now = 2000000;
  for (int dir : {0, 1}) {
    const float stick = dir == 0 ? 1.0f : 0.0f;
    settle_for(stick, now += 1000000);
    for (const Sticks& s : cases) {
      rest();
      rx[0] = s.roll;
      rx[1] = s.pitch;
      rx[2] = s.yaw;
      rx[3] = stick;
      control();
      // Running reversed, every output enters with the other sign.
      const float sign = dir == 1 ? -1.0f : 1.0f;
      const float p0 = sign * pidoutput[0], p1 = sign * pidoutput[1], p2 = sign * pidoutput[2];
      const float t = 1.0f;
      EXPECT_EQ(hann_lastsample[0], t + p0 - p1 - p2) << dir;
      EXPECT_EQ(hann_lastsample[1], t + p0 + p1 + p2) << dir;
      EXPECT_EQ(hann_lastsample[2], t - p0 - p1 + p2) << dir;
      EXPECT_EQ(hann_lastsample[3], t - p0 + p1 - p2) << dir;
    }
  }
  // In words, upright: roll right raises the left motors (0, 1), pitch forward
  // the back motors (1, 3), yaw right the pair 1 and 2.
  settle_for(1.0f, now += 1000000);
  struct Axis {
    int axis;
    int raised[2];
  } axes[] = {{0, {0, 1}}, {1, {1, 3}}, {2, {1, 2}}};
  for (const Axis& a : axes) {
    rest();
    rx[a.axis] = 0.2f;
    rx[3] = 1.0f;
    control();
    for (int m = 0; m < 4; ++m) {
      const bool raised = m == a.raised[0] || m == a.raised[1];
      EXPECT_EQ(hann_lastsample[m] > 1.0f, raised) << "axis " << a.axis << " motor " << m;
    }
  }
}

TEST_F(ThrottleMixer, PitchOutputIsTheRatePidsOwnAfterAnInvertedStep) {
  settle_for(0.0f, 2000000);
  throttlesafe_3d = 1;
  rest();
  rx[1] = 0.3f;
  rx[3] = 0.0f;
  control();
  ASSERT_EQ(currentdir, 1);
  // The first rate PID step of a pitch error: proportional plus half the integral step.
  const float e = 0.3f * 180.0f * 0.0174532924f;
  EXPECT_FLOAT_EQ(pidoutput[1], e * 0.16f + (e + 0) * 0.5f * 1.5f * 0.001f);
  EXPECT_GT(pidoutput[1], 0.0f);
  // it entered the mix negated, as the other two did
  EXPECT_EQ(hann_lastsample[1], 1.0f - pidoutput[0] - pidoutput[1] - pidoutput[2]);
  EXPECT_LT(hann_lastsample[1], 1.0f);
}

TEST_F(ThrottleMixer, MeanCommandCountsEachMotorWithinZeroToOne) {
  settle_for(1.0f, 2000000);
  throttlesafe_3d = 1;
  rest();
  rx[3] = 1.0f;
  // Histories such that full throttle smooths to 1.2, 0.5, -0.1 and 0.4.
  const float target[4] = {1.2f, 0.5f, -0.1f, 0.4f};
  for (int m = 0; m < 4; ++m) hann_lastsample[m] = hann_lastsample2[m] = (target[m] - 0.25f) / 0.75f;
  control();
  EXPECT_NEAR(thrsum, 0.475f, 1e-6f);
  // The outputs were sent before the limits: 1.2 and -0.1 reach the motors linearised.
  EXPECT_EQ(reverse(0).compare(), 3072u);
  EXPECT_EQ(reverse(1).compare(), 1342u);
  EXPECT_EQ(reverse(2).compare(), 31u);
  EXPECT_EQ(reverse(3).compare(), 1046u);
}

TEST_F(ThrottleMixer, TheDeadTimeRunsTheMotorsButCountsAsGround) {
  settle_for(0.0f, 2000000);  // direction 1 established
  throttlesafe_3d = 1;
  rest();
  rx[3] = 1.0f;  // the stick goes over to the upright side
  for (uint32_t t = 0; t <= 100000; t += 1000) {
    at(2000000 + t);
    control();
    ASSERT_EQ(stage, 1) << t;
    EXPECT_EQ(onground, 1) << t;
    // commands still go to the channels of the direction before the dead time
    EXPECT_GT(forward(0).compare(), 0u);
    EXPECT_EQ(board.h_bridges.drive(0).direction, -1);
  }
  at(2000000 + 100001);
  control();
  EXPECT_EQ(stage, 5);
  EXPECT_EQ(onground, 0);
  EXPECT_GT(reverse(0).compare(), 0u);
  EXPECT_EQ(forward(0).compare(), 0u);
  EXPECT_GT(board.h_bridges.drive(0).signed_fraction(), 0.0);
  EXPECT_TRUE(board.h_bridges.violations().empty());
}

TEST_F(ThrottleMixer, IdleStepsRestartTheSmoothingFromRest) {
  settle_for(1.0f, 2000000);
  throttlesafe_3d = 1;
  rest();
  rx[3] = 1.0f;
  for (int i = 0; i < 3; ++i) control();
  EXPECT_EQ(reverse(0).compare(), 3072u);
  rx[3] = 0.55f;
  control();
  control();
  EXPECT_EQ(hann_lastsample[0], 0.0f);
  EXPECT_EQ(hann_lastsample2[0], 0.0f);
  rx[3] = 1.0f;
  control();
  EXPECT_EQ(reverse(0).compare(), 633u);
}
