#include <gtest/gtest.h>

#include <cmath>

#include "filter.h"
#include "util.h"

TEST(LowPass, CoefficientZeroFollowsAndOneHolds) {
  float out = 3.0f;
  lpf(&out, 7.5f, 0.0f);
  EXPECT_EQ(out, 7.5f);
  lpf(&out, -2.0f, 1.0f);
  EXPECT_EQ(out, 7.5f);
}

TEST(LowPass, RoundsBothProductsBeforeTheSum) {
  float out = 0.3f;
  const float in = 1.7f, coeff = 0.9968f;
  float a = out * coeff;
  float b = (1 - coeff) * in;
  lpf(&out, in, coeff);
  EXPECT_EQ(out, a + b);
}

TEST(LowPassCoefficient, Guards) {
  struct Case {
    float period, time, expected;
  } cases[] = {
      {0.0f, 2.0f, 0.0f}, {-1.0f, 2.0f, 0.0f}, {0.001f, 0.0f, 1.0f}, {0.001f, -2.0f, 1.0f},
  };
  for (const Case& c : cases) EXPECT_EQ(lpfcalc(c.period, c.time), c.expected) << c.period << " " << c.time;
}

TEST(LowPassCoefficient, KnownValuesAndNeverAboveOne) {
  EXPECT_NEAR(lpfcalc(0.001f, 2.0f), 0.9995001f, 1e-7f);
  EXPECT_NEAR(lpfcalc(1000.0f, 500000.0f), 0.998002f, 1e-6f);
  EXPECT_NEAR(lpfcalc(1.0f, 500000.0f), 0.999998f, 1e-6f);
  EXPECT_LE(lpfcalc(1e-30f, 1e30f), 1.0f);
  // The exact single-precision form: reciprocal, times the time constant, -1 over that.
  float p = 0.00137f, t = 2.0f;
  EXPECT_EQ(lpfcalc(p, t), expf(-1.0f / ((1.0f / p) * t)));
}

// Coefficients are kept for the last few distinct inputs: whether an input
// is new, kept, or was kept and pushed out since, the answer is the
// formula's, bit for bit, and inputs differing in either time never share one.
// The entries are found by the bits of the inputs from bit 13 up to bit 18,
// so inputs that differ only from bit 19 up take the same entry and push
// each other out: 0.001 and the period 2^19 above it in its bits, and the
// times 2 and 2.125.
TEST(LowPassCoefficient, KeptCoefficientsAreTheFormulas) {
  const float periods[] = {0.001f, 0.001003f, 0.000997f, 0.001006f, 0.02f, 1e-6f, 1000.0f, 0.00106103520375f};
  const float times[] = {2.0f, 500000.0f, 2.125f};
  // Runs of one input (kept), cycles over more inputs than are kept (pushed out), and back again.
  const int order[] = {0, 0, 1, 0, 2, 3, 4, 5, 6, 0, 7, 0, 1, 1, 6, 5, 4, 3, 2, 7, 7, 1, 0, 0, 3, 3, 6};
  for (int round = 0; round < 2; ++round) {
    for (int i : order) {
      for (float t : times) {
        const float p = periods[i];
        float expected = expf(-1.0f / ((1.0f / p) * t));
        if (expected > 1) expected = 1;
        EXPECT_EQ(lpfcalc(p, t), expected) << "period " << p << " time " << t;
      }
    }
  }
}

TEST(RangeMap, EndpointsAndExtrapolation) {
  EXPECT_EQ(mapf(2727.0f, 2727.0f, 3050.0f, 3.77f, 4.22f), 3.77f);
  EXPECT_EQ(mapf(3050.0f, 2727.0f, 3050.0f, 3.77f, 4.22f), 4.22f);
  EXPECT_FLOAT_EQ(mapf(0.1f, 0.2f, 1.0f, 0.0f, 1.0f), -0.125f);
  EXPECT_EQ(mapf(0.75f, 0.0f, 1.0f, -1.0f, 1.0f), 0.5f);
}

TEST(Clamp, BothSidesAndTheLimitItself) {
  struct Case {
    float in, limit, out;
  } cases[] = {{1.5f, 1.0f, 1.0f}, {-1.5f, 1.0f, -1.0f}, {-1.0f, 1.0f, -1.0f}, {1.0f, 1.0f, 1.0f}, {0.3f, 1.0f, 0.3f}};
  for (const Case& c : cases) {
    float v = c.in;
    limitf(&v, c.limit);
    EXPECT_EQ(v, c.out) << c.in;
  }
}

TEST(GyroFilter, StepResponseFromRest) {
  const float expected[] = {0.0742026f, 0.2961401f, 0.5689211f, 0.7753693f, 0.9014527f, 0.9669861f};
  for (float e : expected) EXPECT_NEAR(lpffilter(1.0f, 0), e, 2e-7f);
  float y = 0;
  for (int i = 0; i < 200; ++i) y = lpffilter(1.0f, 0);
  EXPECT_NEAR(y, 1.0f, 1e-5f);
}

TEST(GyroFilter, ChannelsAreIndependent) {
  for (int i = 0; i < 10; ++i) lpffilter(1.0f, 0);
  EXPECT_EQ(lpffilter(0.0f, 1), 0.0f);
  EXPECT_EQ(lpffilter(0.0f, 2), 0.0f);
  EXPECT_NEAR(lpffilter(1.0f, 2), 0.0742026f, 2e-7f);
}
