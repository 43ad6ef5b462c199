#include <gtest/gtest.h>

#include "control.h"

TEST(MotorFilter, StepFromRestTakesTwoCalls) {
  EXPECT_FLOAT_EQ(motorfilter(1.0f, 2), 0.25f);
  EXPECT_FLOAT_EQ(motorfilter(1.0f, 2), 0.75f);
  EXPECT_FLOAT_EQ(motorfilter(1.0f, 2), 1.0f);
  EXPECT_FLOAT_EQ(motorfilter(1.0f, 2), 1.0f);  // unit gain at rest
  // each motor has its own history
  EXPECT_FLOAT_EQ(motorfilter(1.0f, 0), 0.25f);
  EXPECT_EQ(hann_lastsample[2], 1.0f);
  EXPECT_EQ(hann_lastsample2[2], 1.0f);
  // two zeros bring a motor back to rest
  motorfilter(0, 2);
  motorfilter(0, 2);
  EXPECT_EQ(motorfilter(0, 2), 0.0f);
}

TEST(MotorFilter, WeightsThisAndTheTwoPreviousInputs) {
  motorfilter(0.4f, 1);
  motorfilter(-0.2f, 1);
  EXPECT_FLOAT_EQ(motorfilter(0.8f, 1), 0.8f * 0.25f + -0.2f * 0.5f + 0.4f * 0.25f);
}

TEST(MotorMap, Linearisation) {
  struct Case {
    float in, out;
  } cases[] = {
      {-0.2f, 0.0102f}, {0, 0.0102f},        {0.5f, 0.43695f}, {1.0f, 1.0022f},
      {1.5f, 1.0022f},  {0.25f, 0.2062625f}, {0.75f, 0.7022625f},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(motormap(c.in), c.out) << c.in;
}
