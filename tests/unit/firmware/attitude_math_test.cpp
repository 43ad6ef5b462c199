/*
 * Checks the estimator's arctangent, vector length and vector copy, at known values and, for the
 * arctangent, in steps of 0.1 degree round the full circle.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "imu.h"

TEST(Atan2Approx, KnownAnglesInDegrees) {
  struct Case {
    float y, x, degrees;
  };
  const std::vector<Case> cases = {
      {1, 1, 45.0f}, {1, -1, 135.0f}, {-1, -1, -135.0f}, {0, -1, 180.0f}, {0, 0, 0.0f}, {-1, 0, -90.00001f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "atan2approx(" << c.y << ", " << c.x << ")");
    EXPECT_FLOAT_EQ(atan2approx(c.y, c.x), c.degrees);
  }
}

TEST(Atan2Approx, StaysWithinATenthOfADegreeAllRound) {
  float worst = 0;
  for (int i = -1799; i <= 1800; ++i) {
    double a = i * 0.1 * M_PI / 180.0;
    float y = static_cast<float>(std::sin(a) * 2048);
    float x = static_cast<float>(std::cos(a) * 2048);
    float err = std::fabs(atan2approx(y, x) - static_cast<float>(i * 0.1));
    // Half a turn is both 180 and -180 degrees, and rounding in the sine may tip the result to
    // either, so the nearer one counts.
    if (i == 1800) err = std::fmin(err, std::fabs(atan2approx(y, x) + 180.0f));
    worst = std::fmax(worst, err);
  }
  EXPECT_LT(worst, 0.09f);
}

TEST(Magnitude, IsTheEuclideanLength) {
  // 9 + 16 + 144 = 169, whose root is exact, so plain equality is fair.
  float v[3] = {3, -4, 12};
  EXPECT_EQ(calcmagnitude(v), 13.0f);
  float copy[3];
  vectorcopy(copy, v);
  EXPECT_EQ(copy[0], 3.0f);
  EXPECT_EQ(copy[1], -4.0f);
  EXPECT_EQ(copy[2], 12.0f);
}
