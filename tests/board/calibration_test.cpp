#include <cmath>
#include <cstring>
#include <vector>

#include "flash.h"
#include "util.h"
#include "sensing_fixture.h"

namespace {
// A calibration page holding a record with these gyro offsets.
sim::FlashController::Page page_with_gyro_offsets(const std::array<float, 3>& offsets) {
  sim::FlashController::Page page;
  page.fill(0xFFFFFFFF);
  page[0] = 0xAC;
  for (int i = 0; i < 3; ++i) std::memcpy(&page[1 + i], &offsets[i], 4);
  for (int i = 0; i < 3; ++i) page[4 + i] = 0;  // accelerometer offsets 0.0
  page[7] = 3;
  page[8] = 0;
  page[9] = 0;
  return page;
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
  host_port_attach(&port);
}

// With no record stored, an unknown offset on one axis: the follower creeps
// 0.1 count per iteration towards it and the craft counts as moving until it
// has come within 100 counts; the 2 s window runs from there. Beyond the
// follower's reach (800 counts, plus the 100) the craft never looks still.
TEST_F(GyroCalibration, HowLongAnUnknownOffsetLooksLikeMotion) {
  struct Case {
    std::array<double, 3> bias;  // sensor X, Y, Z counts
    double seconds;              // of the firmware's clock
    bool gives_up;
  } cases[] = {
      {{0, -250, 0}, 2.0 + 1.5, false},
      {{0, 0, 420}, 2.0 + 3.2, false},
      {{-870, 0, 0}, 2.0 + 7.7, false},
      {{0, 950, 0}, 15.0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bias[0] << " " << c.bias[1] << " " << c.bias[2]);
    sim::Board b;
    sim::NativePort p(b);
    b.motion_sensor.set_gyro_bias(c.bias);
    b.motion_sensor.set_noise(0, 0);
    clk_init();
    gpio_init();
    time_init();
    i2c_init();
    sixaxis_init();
    b.clock.advance(sim::milliseconds(2));
    for (float& g : gyrocal) g = 0;
    loadcal();  // erased page
    const uint32_t start = gettime();
    gyro_cal();
    const double seconds = (gettime() - start) * 1e-6;
    EXPECT_NEAR(seconds, c.seconds, c.seconds * 0.012);
    // Sensor order Y, X, Z; over the 2 s of stillness the offset, from 0,
    // makes up all but e^-4 of the reading (a time constant of 0.5 s).
    const double offset[3] = {c.bias[1], c.bias[0], c.bias[2]};
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(gyrocal[i], c.gives_up ? 0.0 : offset[i] * (1 - std::exp(-4.0)), 0.5) << i;
  }
  host_port_attach(&port);
}

// A stored offset 90 counts off, within the motion margin: the craft counts
// as still at once and the offset follows the reading with a time constant
// of 0.5 s, so 2 s later it has made up all but e^-4 of the difference.
TEST_F(GyroCalibration, TheOffsetFollowsTheReadingWithHalfASecondTimeConstant) {
  struct Case {
    int axis;  // sensor order Y, X, Z
    float stored, reading;
  } cases[] = {{0, 30, 120}, {1, -40, -130}, {2, 200, 290}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.axis);
    sim::Board b;
    sim::NativePort p(b);
    std::array<double, 3> bias{0, 0, 0};
    const int sensor_axis[3] = {1, 0, 2};
    bias[sensor_axis[c.axis]] = c.reading;
    b.motion_sensor.set_gyro_bias(bias);
    b.motion_sensor.set_noise(0, 0);
    std::array<float, 3> stored{0, 0, 0};
    stored[c.axis] = c.stored;
    b.fmc.load_page(page_with_gyro_offsets(stored));
    clk_init();
    gpio_init();
    time_init();
    i2c_init();
    sixaxis_init();
    b.clock.advance(sim::milliseconds(2));
    loadcal();
    const uint32_t start = gettime();
    gyro_cal();
    EXPECT_NEAR((gettime() - start) * 1e-6, 2.0, 0.005);
    EXPECT_NEAR(gyrocal[c.axis], c.reading - (c.reading - c.stored) * std::exp(-4.0), 0.3);
  }
  host_port_attach(&port);
}

// The accelerometer zero is the low-pass (coefficient 0.92) of the 500
// readings the calibration takes, here a noisy and drifting reading: seen on
// the bus, each reading is in accel when the next burst begins.
TEST_F(AccelCalibration, TheZeroIsTheLowPassOfItsReadings) {
  ScriptedMotion motion([](double t) {
    sim::MotionSample m;
    m.specific_force_g = {0.05 * std::sin(3 * t), -0.03 + 0.02 * t, 1.0 + 0.01 * std::cos(7 * t)};
    return m;
  });
  board.motion_sensor.set_motion(&motion);
  board.motion_sensor.set_noise(0, 6);
  sensor_up();
  std::vector<std::array<float, 3>> readings;
  int bursts = 0;
  board.bus.observe([&](const sim::BusAccess& a) {
    // The register address of a burst into the data register: the reading before is complete.
    if (a.is_write && a.address == 0x40005410u && a.value == 0x3B && bursts++ > 0) {
      readings.push_back({accel[0], accel[1], accel[2]});
    }
  });
  accelcal[0] = 7;
  accelcal[1] = -3;
  acc_cal();
  board.bus.observe(nullptr);
  readings.push_back({accel[0], accel[1], accel[2]});
  ASSERT_EQ(readings.size(), 500u);
  float expected[3] = {7, -3, 2048};
  for (const auto& r : readings) {
    for (int i = 0; i < 3; ++i) lpf(&expected[i], r[i], 0.92f);
  }
  expected[2] = expected[2] - 2048;
  for (int i = 0; i < 3; ++i) {
    limitf(&expected[i], 500);
    EXPECT_EQ(accelcal[i], expected[i]) << i;
  }
}
