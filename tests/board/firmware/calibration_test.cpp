#include <cstring>
#include <vector>

#include "flash.h"
#include "flight/calibration_page.h"
#include "sensing_fixture.h"

namespace {
// A calibration page holding a record with these gyro offsets.
sim::FlashController::Page page_with_gyro_offsets(const std::array<float, 3>& offsets) {
  sim::CalibrationRecord record;
  record.gyro = offsets;  // accelerometer offsets 0.0
  record.saves = 3;
  return sim::calibration_page(record);
}
}  // namespace

// The gyro calibration on the board; durations are in the firmware's own microseconds.
class GyroCalibration : public SensingFixture {
 protected:
  uint32_t calibrate() {
    uint32_t start = gettime();
    gyro_cal();
    return gettime() - start;
  }
};

TEST_F(GyroCalibration, StillCraftWithAccurateStoredOffsetsTakesTwoSeconds) {
  board.motion_sensor.set_gyro_bias({-12, 30, 7});
  board.motion_sensor.set_noise(2, 0);
  // Stored in the order of gyrocal: sensor Y, X, Z.
  board.fmc.load_page(page_with_gyro_offsets({30, -12, 7}));
  sensor_up();
  loadcal();
  uint32_t us = calibrate();
  EXPECT_GE(us, 2000000u);
  EXPECT_LT(us, 2005000u);
  EXPECT_NEAR(gyrocal[0], 30, 1);
  EXPECT_NEAR(gyrocal[1], -12, 1);
  EXPECT_NEAR(gyrocal[2], 7, 1);
}

TEST_F(GyroCalibration, StillCraftWithoutARecordTakesTwoSeconds) {
  board.motion_sensor.set_noise(2, 0);
  sensor_up();
  loadcal();
  uint32_t us = calibrate();
  EXPECT_GE(us, 2000000u);
  EXPECT_LT(us, 2005000u);
  for (float g : gyrocal) EXPECT_NEAR(g, 0, 1);
}

TEST_F(GyroCalibration, UnknownOffsetOf150CountsFirstLooksLikeMotion) {
  board.motion_sensor.set_gyro_bias({150, 0, 0});
  sensor_up();
  loadcal();  // erased page: nothing stored
  uint32_t us = calibrate();
  // The follower needs 0.5 s to come within 100 counts, then the 2 s window runs.
  EXPECT_NEAR(us, 2.5e6, 0.02e6);
  EXPECT_NEAR(gyrocal[1], 150, 150 * 0.03);
  EXPECT_EQ(gyrocal[0], 0.0f);
  EXPECT_EQ(gyrocal[2], 0.0f);
}

TEST_F(GyroCalibration, MotionLateInTheWindowRestartsItAndTheLedPhase) {
  // A 50 ms bump 1.9 s into the calibration, by the firmware's clock.
  uint32_t start = 0;
  ScriptedMotion motion([&start](double) {
    sim::MotionSample m;
    double t = (globalticks - start) * 1e-6;
    if (t > 1.9 && t < 1.95) m.rate_rad_s = {0.5, 0, 0};
    return m;
  });
  board.motion_sensor.set_motion(&motion);
  sensor_up();
  // LED 2 edges, stamped with the firmware clock of the iteration that made them.
  std::vector<std::pair<uint32_t, bool>> led2;
  board.gpiof.on_change([&led2](int pin, bool level) {
    if (pin == 0) led2.push_back({globalticks, level});
  });
  start = gettime();
  gyro_cal();
  double total = (gettime() - start) * 1e-6;
  // The window restarted with the last moving reading, just after 1.95 s.
  EXPECT_GT(total, 1.95 + 2.0);
  EXPECT_LT(total, 1.97 + 2.0);
  // LED 2 lights at the start of each window and goes dark 100 ms into it.
  std::vector<double> dark;
  for (auto [at, lit] : led2) {
    if (!lit) dark.push_back((at - start) * 1e-6);
  }
  ASSERT_FALSE(dark.empty());
  EXPECT_NEAR(dark[0], 0.1, 0.002);
  auto after_bump = std::find_if(dark.begin(), dark.end(), [](double t) { return t > 1.95; });
  ASSERT_NE(after_bump, dark.end());
  EXPECT_GT(*after_bump, 1.95 + 0.1);  // not at 2.1 s of the old phase...
  EXPECT_LT(*after_bump, 1.97 + 0.1);  // ...but 100 ms into the new window
}

// Motion the whole time: after 15 s the offsets fall back to what the page holds.
class GyroCalibrationGivingUp : public SensingFixture {
 protected:
  void give_up(bool stored, const std::array<float, 3>& expected) {
    ScriptedMotion motion([](double t) {
      sim::MotionSample m;
      m.rate_rad_s = {2 * std::sin(2 * 3.14159 * 3 * t), 0, 0};
      return m;
    });
    board.motion_sensor.set_motion(&motion);
    if (stored) board.fmc.load_page(page_with_gyro_offsets(expected));
    sensor_up();
    loadcal();
    uint32_t start = gettime();
    gyro_cal();
    EXPECT_NEAR((gettime() - start) * 1e-6, 15.0, 0.01);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(gyrocal[i], expected[i]) << "axis " << i;
  }
};

TEST_F(GyroCalibrationGivingUp, After15SecondsWithTheStoredOffsets) { give_up(true, {4.5f, -3.25f, 1}); }

TEST_F(GyroCalibrationGivingUp, After15SecondsWithZerosWhenNothingIsStored) { give_up(false, {0, 0, 0}); }

class AccelCalibration : public SensingFixture {};

TEST_F(AccelCalibration, LevelReadingBecomesTheZeroKeepingOneG) {
  struct Case {
    std::array<double, 3> board_counts;  // accel as the board's axes read it
    std::array<float, 3> expected;
  };
  const std::vector<Case> cases = {{{10, -20, 2058}, {10, -20, 10}}, {{800, 0, 2048}, {500, 0, 0}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.board_counts[0] << " " << c.board_counts[1] << " " << c.board_counts[2]);
    sim::Board b;
    sim::NativePort p(b);
    // Board (-aY, aX, aZ): a still level craft reads 2048 on Z, the rest is bias.
    b.motion_sensor.set_accel_bias({c.board_counts[1], -c.board_counts[0], c.board_counts[2] - 2048});
    clk_init();
    gpio_init();
    time_init();
    i2c_init();
    sixaxis_init();
    for (float& a : accelcal) a = 0;
    acc_cal();
    // The low-pass settles within a few steps of float resolution at 2048.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(accelcal[i], c.expected[i], 0.01) << "axis " << i;
  }
}
