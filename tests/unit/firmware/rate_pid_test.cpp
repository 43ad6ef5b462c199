#include <gtest/gtest.h>

#include "control.h"
#include "main.h"
#include "pid.h"
#include "sixaxis.h"

namespace {
// Default gains and limits, per axis.
constexpr float kp[3] = {0.16f, 0.16f, 0.4f};
constexpr float ki[3] = {1.5f, 1.5f, 5.0f};
constexpr float kd[3] = {0.8f, 0.8f, 0.5f};
constexpr float limit[3] = {0.8f, 0.8f, 0.4f};

class RatePid : public ::testing::Test {
 protected:
  void SetUp() override {
    onground = 0;
    looptime = 0.001f;
    pid_precalc();
  }
  float step(int axis, float err, float rate) {
    error[axis] = err;
    gyro[axis] = rate;
    return pid(axis);
  }
};
}  // namespace

TEST_F(RatePid, TimeFactorFromTheLoopPeriod) {
  struct Case {
    float looptime, timefactor;
  } cases[] = {{0.001f, 3.2f}, {0.02f, 0.16f}, {0.0005f, 6.4f}};
  for (const Case& c : cases) {
    looptime = c.looptime;
    pid_precalc();
    EXPECT_FLOAT_EQ(timefactor, c.timefactor) << c.looptime;
  }
}

TEST_F(RatePid, FirstCallHalvesTheIntegralAndDifferentiatesFromZero) {
  for (int axis = 0; axis < 3; ++axis) {
    const float e = 0.5f, g = 0.2f;
    const float out = step(axis, e, g);
    const float integral = e * 0.5f * ki[axis] * 0.001f;
    EXPECT_FLOAT_EQ(ierror[axis], integral) << axis;
    EXPECT_FLOAT_EQ(out, e * kp[axis] + integral - g * 0.5f * kd[axis] * 3.2f) << axis;
    EXPECT_EQ(pidoutput[axis], out) << axis;
  }
}

TEST_F(RatePid, DerivativeSpansTwoCalls) {
  // Rates 0.1, 0.3, 0.6: the third call sees 0.6 - 0.1 over two periods.
  step(0, 0, 0.1f);
  step(0, 0, 0.3f);
  const float out = step(0, 0, 0.6f);
  EXPECT_FLOAT_EQ(out, -(0.6f * 0.5f - 0.1f * 0.5f) * kd[0] * 3.2f);
  // A steady rate gives no derivative once both samples hold it.
  step(0, 0, 0.6f);
  EXPECT_FLOAT_EQ(step(0, 0, 0.6f), 0.0f);
}

TEST_F(RatePid, IntegratesTheMeanOfThisAndTheLastError) {
  step(1, 0.2f, 0);
  const float before = ierror[1];
  step(1, 0.6f, 0);
  EXPECT_FLOAT_EQ(ierror[1], before + (0.6f + 0.2f) * 0.5f * ki[1] * 0.001f);
}

TEST_F(RatePid, GroundDecay) {
  onground = 1;
  ierror[0] = 0.5f;
  step(0, 0, 0);
  EXPECT_FLOAT_EQ(ierror[0], 0.4f);
  for (int i = 1; i < 21; ++i) step(0, 0, 0);
  EXPECT_LT(ierror[0], 0.005f);  // below 1 % after 21 steps
  EXPECT_GT(ierror[0], 0.0f);    // shrinks, is not reset

  // A steady error on the ground settles at five times the per-step increment.
  const float e = 1.0f;
  for (int i = 0; i < 300; ++i) step(0, e, 0);
  EXPECT_NEAR(ierror[0], 5 * (e * ki[0] * 0.001f), 1e-6f);
}

TEST_F(RatePid, AntiWindupAtTheLimits) {
  struct Case {
    float previous_output;
    float err;
    bool holds;
  } cases[] = {
      {0.8f, 0.3f, true},    {0.8f, -0.3f, false}, {0.8f, 0.0f, false},  {-0.8f, -0.3f, true},
      {-0.8f, 0.3f, false},  {-0.8f, 0.0f, false}, {0.7999999f, 0.3f, false},
  };
  for (const Case& c : cases) {
    // Fresh history each case: last integrated error 0.1.
    ierror[0] = 0.2f;
    step(0, 0.1f, 0);
    const float integrated = ierror[0];
    pidoutput[0] = c.previous_output;
    step(0, c.err, 0);
    if (c.holds) {
      EXPECT_EQ(ierror[0], integrated) << c.previous_output << " " << c.err;
      // The last integrated error stays 0.1: the next integrating step averages with it.
      pidoutput[0] = 0;
      const float held = ierror[0];
      step(0, 0.5f, 0);
      EXPECT_FLOAT_EQ(ierror[0], held + (0.5f + 0.1f) * 0.5f * ki[0] * 0.001f);
    } else {
      EXPECT_FLOAT_EQ(ierror[0], integrated + (c.err + 0.1f) * 0.5f * ki[0] * 0.001f)
          << c.previous_output << " " << c.err;
    }
  }
}

TEST_F(RatePid, OutputPinnedByALargeErrorStopsIntegrating) {
  EXPECT_EQ(step(0, 20.0f, 0), 0.8f);
  const float integrated = ierror[0];
  EXPECT_EQ(step(0, 20.0f, 0), 0.8f);
  EXPECT_EQ(ierror[0], integrated);
}

TEST_F(RatePid, YawOutputAndIntegratorClamps) {
  // 2.5 rad/s of yaw error asks for 1.0 from the proportional term alone.
  EXPECT_EQ(step(2, 2.5f, 0), limit[2]);
  EXPECT_EQ(step(2, -2.5f, 0), -limit[2]);

  ierror[2] = 0.7f;
  pidoutput[2] = 0;
  EXPECT_EQ(step(2, 0, 0), 0.4f);  // the cut integrator is the whole output
  EXPECT_EQ(ierror[2], 0.4f);
  ierror[0] = -1.5f;
  step(0, 0, 0);
  EXPECT_EQ(ierror[0], -0.8f);
}

TEST_F(RatePid, SetpointStepGivesNoDerivativeKick) {
  // Turning steadily, no error: both rate samples equal, no derivative.
  for (int i = 0; i < 3; ++i) step(0, 0, 0.3f);
  const float before = ierror[0];
  // The stick steps: only the proportional term and the integrator move.
  const float out = step(0, 1.0f, 0.3f);
  EXPECT_FLOAT_EQ(out, 1.0f * kp[0] + ierror[0]);
  EXPECT_FLOAT_EQ(ierror[0], before + (1.0f + 0.0f) * 0.5f * ki[0] * 0.001f);
}
