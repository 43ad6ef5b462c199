/*
 * Writes raw readings into the converter's result array and checks what adc_read makes of them,
 * channel by channel.
 */
#include <gtest/gtest.h>

#include <vector>

#include "drv_adc.h"

TEST(AdcRead, BatteryScalesOnTheLineThroughTheTwoCalibrationPoints) {
  struct Case {
    uint16_t raw;
    float volts;
  };
  // The slope is 0.45 V over 323 counts: 2888 gives 3.77 + 161 * 0.45 / 323 = 3.9943. Outside the
  // two points the line simply goes on, below zero too.
  const std::vector<Case> cases = {{2727, 3.77f}, {3050, 4.22f}, {2888, 3.99433f}, {0, -0.0292f}, {4095, 5.6759f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    adcarray[1] = c.raw;
    EXPECT_NEAR(adc_read(1), c.volts, 1e-4);
  }
  adcarray[1] = 2727;
  EXPECT_EQ(adc_read(1), 3.77f);
}

TEST(AdcRead, OtherElementsRawAndUnknownChannelsZero) {
  adcarray[0] = 4095;
  adcarray[2] = 17;
  adcarray[3] = 1234;
  EXPECT_EQ(adc_read(0), 4095.0f);
  EXPECT_EQ(adc_read(2), 17.0f);
  EXPECT_EQ(adc_read(3), 1234.0f);
  EXPECT_EQ(adc_read(4), 0.0f);
  EXPECT_EQ(adc_read(-1), 0.0f);
}
