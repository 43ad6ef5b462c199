/*
 * Drives the angle controller one step at a time through the firmware's globals and checks its
 * gain, limits, windup rule and decay on the ground. The fixture puts the craft in the air with a
 * 1 ms loop; integrator, gain and previous output persist between steps, so tests set those they
 * depend on.
 */
#include <gtest/gtest.h>

#include "angle_pid.h"
#include "control.h"
#include "main.h"
#include "sixaxis.h"

namespace {
class AnglePid : public ::testing::Test {
 protected:
  void SetUp() override {
    onground = 0;
    looptime = 0.001f;
  }
  float step(int axis, float angle_error, float rate = 0) {
    angleerror[axis] = angle_error;
    gyro[axis] = rate;
    return apid(axis);
  }
};
}  // namespace

TEST_F(AnglePid, ProportionalWithClampedOutput) {
  // The gain is 0.018 per degree: 55 gives 0.99, just inside the limit, while 60 would give 1.08
  // and is cut to 1. This holds only with integrator and integral gain at zero.
  struct Case {
    float angle_error, output;
  } cases[] = {{17.5f, 0.315f}, {-17.5f, -0.315f}, {0, 0}, {60, 1.0f}, {-60, -1.0f}, {55, 0.99f}};
  for (int axis = 0; axis < 2; ++axis) {
    for (const Case& c : cases) {
      const float out = step(axis, c.angle_error);
      EXPECT_FLOAT_EQ(out, c.output) << axis << " " << c.angle_error;
      EXPECT_EQ(apidoutput[axis], out);
    }
  }
  // 0.315 of 360 deg/s is 113.4 deg/s.
  EXPECT_NEAR(step(0, 17.5f) * 360.0f, 113.4f, 1e-4f);
}

TEST_F(AnglePid, WindupTestLooksAtTheMeasuredRate) {
  apidki[0] = 2.0f;
  struct Case {
    float previous_output;
    float rate;
    bool holds;
  } cases[] = {{1.0f, 0.5f, true}, {1.0f, 0.0f, false},  {1.0f, -0.5f, false},
               {-1.0f, -0.5f, true}, {-1.0f, 0.5f, false}, {0.9f, 0.5f, false}};
  for (const Case& c : cases) {
    aierror[0] = 0.1f;
    apidoutput[0] = c.previous_output;
    // The angle error points against the output's sign: the rate alone decides.
    step(0, -c.previous_output * 10.0f, c.rate);
    // For a previous output of 1 the error is -10, so an integrator that is not held goes from 0.1
    // to 0.1 - 10 * 2 * 0.001 = 0.08.
    const float expected = c.holds ? 0.1f : 0.1f + (-c.previous_output * 10.0f) * 2.0f * 0.001f;
    EXPECT_FLOAT_EQ(aierror[0], expected) << c.previous_output << " " << c.rate;
  }
}

TEST_F(AnglePid, IntegratorIsCutBeforeItEntersTheOutput) {
  aierror[1] = 1.5f;
  EXPECT_EQ(step(1, 0), 1.0f);
  EXPECT_EQ(aierror[1], 1.0f);
  aierror[1] = -1.5f;
  // Cut first, -1.5 becomes -1 and the output -0.82; cutting only the sum would give -1.
  EXPECT_FLOAT_EQ(step(1, 10.0f), -1.0f + 0.18f);
  EXPECT_EQ(aierror[1], -1.0f);
}

TEST_F(AnglePid, GroundDecayBeforeTheIncrement) {
  onground = 1;
  apidki[0] = 1.0f;
  aierror[0] = 0.5f;
  step(0, 10.0f);
  // Decay first gives 0.4 + 0.01 = 0.41; the other order would give 0.408.
  EXPECT_FLOAT_EQ(aierror[0], 0.5f * 0.8f + 10.0f * 1.0f * 0.001f);
  apidki[0] = 0;
  step(0, 10.0f);
  EXPECT_FLOAT_EQ(aierror[0], (0.5f * 0.8f + 0.01f) * 0.8f);
}
