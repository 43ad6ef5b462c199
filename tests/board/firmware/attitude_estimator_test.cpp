#include <vector>

#include "imu.h"
#include "sensing_fixture.h"

class AttitudeEstimator : public SensingFixture {
 protected:
  void set(float* v, float a, float b, float c) {
    v[0] = a;
    v[1] = b;
    v[2] = c;
  }
  // Pitch angle of the estimate as a ratio, which renormalisation leaves alone.
  float pitch_ratio() const { return GEstG[1] / GEstG[2]; }
};

TEST_F(AttitudeEstimator, TimeStepIsClampedToTwentyMillisecondsAndOneMicrosecond) {
  struct Step {
    uint32_t at_us;
    float seconds;
  };
  // First call with the previous time still 0, then the same microsecond, then 5 ms later.
  const std::vector<Step> steps = {{3000000, 0.02f}, {3000000, 1e-6f}, {3005000, 0.005f}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.at_us);
    set(GEstG, 0, 0, 2048);
    set(gyro, 0, 1, 0);       // 1 rad/s nose down
    set(accel, 0, 0, 4096);   // 2 g: not fused
    set_firmware_clock(s.at_us);
    imu_calc();
    float d = s.seconds;
    float expected = (d * 2048) / (2048 - d * (d * 2048));
    EXPECT_NEAR(pitch_ratio(), expected, expected * 1e-5);
  }
}

TEST_F(AttitudeEstimator, AccelerometerIsFusedOnlyInsideTheStrictGate) {
  struct Case {
    float magnitude;
    bool fused;
  };
  const std::vector<Case> cases = {
      {1433.60009765625f, true},  {1433.5999755859375f, false}, {2662.39990234375f, false},
      {std::nextafter(2662.39990234375f, 0.0f), true}, {2048.0f, true}, {0.0f, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.magnitude);
    set(GEstG, 0, 500, 2000);
    set(gyro, 0, 0, 0);
    set(accel, 0, 0, c.magnitude);
    set_firmware_clock(gptimer + 1000);
    float before = pitch_ratio();
    imu_calc();
    if (c.fused) {
      EXPECT_LT(pitch_ratio(), before);  // pulled towards level
    } else {
      EXPECT_NEAR(pitch_ratio(), before, 1e-6);
    }
  }
}

TEST_F(AttitudeEstimator, LevelAndStillStaysLevel) {
  for (int i = 0; i < 1000; ++i) {
    set(gyro, 0, 0, 0);
    set(accel, 0, 0, 2048);
    set_firmware_clock(1000000 + 1000 * i);
    imu_calc();
  }
  EXPECT_EQ(GEstG[0], 0.0f);
  EXPECT_EQ(GEstG[1], 0.0f);
  EXPECT_EQ(GEstG[2], 2048.0f);
  EXPECT_EQ(attitude[0], 0.0f);
  EXPECT_EQ(attitude[1], 0.0f);
}

TEST_F(AttitudeEstimator, UpsideDownReadsNearPlusOrMinus180) {
  set(GEstG, 60, -40, -2047);
  set(gyro, 0, 0, 0);
  set(accel, 0, 0, 0);  // free fall: nothing to fuse
  set_firmware_clock(1000000);
  imu_calc();
  EXPECT_GT(attitude[0], 178.0f);
  EXPECT_LT(attitude[1], -178.0f);
}

// From start-up seeding to a slow tilt, with the sensor on the board.
TEST_F(AttitudeEstimator, SeededEstimateTracksASlowlyTiltedCraft) {
  struct Case {
    const char* name;
    double roll_rate, pitch_rate;  // rad/s
  };
  const std::vector<Case> cases = {{"rolling right", 0.1, 0}, {"pitching nose down", 0, 0.1},
                                   {"rolling left", -0.1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim::Board b;
    sim::NativePort p(b);
    const double tilt_start = 1.0, start_angle = 0.1;
    // Still at 0.1 rad, then turning steadily for 3 s.
    ScriptedMotion motion([&](double t) {
      double moving = std::max(0.0, t - tilt_start);
      double roll = c.roll_rate != 0 ? start_angle * (c.roll_rate > 0 ? 1 : -1) + c.roll_rate * moving : 0;
      double pitch = c.pitch_rate != 0 ? start_angle + c.pitch_rate * moving : 0;
      sim::MotionSample m = tilted(roll, pitch);
      // Rolling right turns about forward (-X), pitching nose down about left (-Y).
      if (t > tilt_start) m.rate_rad_s = {-c.roll_rate, -c.pitch_rate, 0};
      return m;
    });
    b.motion_sensor.set_motion(&motion);
    clk_init();
    gpio_init();
    time_init();
    i2c_init();
    sixaxis_init();
    set(GEstG, 0, 0, 2048);
    set(accelcal, 0, 0, 0);
    set(gyrocal, 0, 0, 0);
    imu_init();
    sixaxis_read();
    imu_calc();
    double expected_start = start_angle * 180 / M_PI;
    double start_measured = c.roll_rate != 0 ? attitude[0] : attitude[1];
    EXPECT_NEAR(std::fabs(start_measured), expected_start, 0.3);
    // The main loop's pace: one read and one estimate per millisecond.
    b.clock.advance_to(sim::seconds(tilt_start));
    for (int ms = 0; ms < 3000; ++ms) {
      sixaxis_read();
      imu_calc();
      b.clock.advance_to(sim::seconds(tilt_start) + sim::milliseconds(ms + 1));
    }
    double roll = c.roll_rate != 0 ? (start_angle * (c.roll_rate > 0 ? 1 : -1) + c.roll_rate * 3.0) * 180 / M_PI : 0;
    double pitch = c.pitch_rate != 0 ? (start_angle + c.pitch_rate * 3.0) * 180 / M_PI : 0;
    EXPECT_NEAR(attitude[0], roll, 1.0);
    EXPECT_NEAR(attitude[1], pitch, 1.0);
  }
}
