#include <array>
#include <string>
#include <vector>

#include "imu.h"
#include "sensing_fixture.h"

class MotionSensor : public SensingFixture {};

TEST_F(MotionSensor, IdentityDecidesTheCheckAndTheSecondAccelerometerRegister) {
  struct Case {
    uint8_t identity;
    int accepted;
  };
  const std::vector<Case> cases = {{0x68, 1}, {0x78, 1}, {0x7D, 1}, {0x70, 0}, {0x00, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "identity 0x" << std::hex << int{c.identity});
    sim::Board b;
    sim::NativePort p(b);
    clk_init();
    gpio_init();
    time_init();
    b.motion_sensor.set_identity(c.identity);
    i2c_init();
    sixaxis_init();
    EXPECT_EQ(sixaxis_check(), c.accepted);
    // Reset, wake, full scales, [0x1D], low-pass, in this order.
    std::vector<std::pair<int, int>> expected = {{0x6B, 0x80}, {0x6B, 0x01}, {0x1B, 0x18}, {0x1C, 0x18}};
    if (c.identity != 0x68) expected.push_back({0x1D, 5});
    expected.push_back({0x1A, 3});
    std::vector<std::pair<int, int>> written;
    for (const auto& w : b.motion_sensor.writes()) written.push_back({w.reg, w.value});
    EXPECT_EQ(written, expected);
    EXPECT_FALSE(b.motion_sensor.asleep());
  }
  host_port_attach(&port);
}

TEST_F(MotionSensor, ResetIsFollowedByAHundredMillisecondWait) {
  i2c_init();
  sixaxis_init();
  const auto& w = board.motion_sensor.writes();
  ASSERT_GE(w.size(), 2u);
  EXPECT_GE(sim::to_seconds(w[1].at - w[0].at), 0.1);
}

// Burst bytes turn into board-axis counts with the sign and the 16-bit edges
// right: accel is (-Y, X, Z) of the sensor, the negation taken on the integer.
TEST_F(MotionSensor, BurstConvertsBigEndianCountsIntoBoardAxes) {
  struct Case {
    int x, y, z;  // sensor counts, 2048 per g
    float accel[3];
  } cases[] = {
      {-1, -32768, 1024, {32768.0f, -1.0f, 1024.0f}},  // Y reads 0x8000, X 0xFFFF
      {32767, 32767, 32767, {-32767.0f, 32767.0f, 32767.0f}},
      {-32768, 1, -32768, {-1.0f, -32768.0f, -32768.0f}},
      {0, -1, 1, {1.0f, 0.0f, 1.0f}},
      {-32767, 32766, -2, {-32766.0f, -32767.0f, -2.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + " " + std::to_string(c.y) + " " + std::to_string(c.z));
    sim::Board b;
    sim::NativePort p(b);
    ScriptedMotion motion([&](double) {
      sim::MotionSample m;
      m.specific_force_g = {c.x / 2048.0, c.y / 2048.0, c.z / 2048.0};
      return m;
    });
    b.motion_sensor.set_motion(&motion);
    b.motion_sensor.set_noise(0, 0);  // the edges exactly
    clk_init();
    gpio_init();
    time_init();
    i2c_init();
    sixaxis_init();
    b.clock.advance(sim::milliseconds(100));
    sixaxis_read();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(accel[i], c.accel[i]) << i;
  }
  host_port_attach(&port);
}

TEST_F(MotionSensor, SteadyGyroXDrivesRollRateThroughItsFilter) {
  board.motion_sensor.set_gyro_bias({164, 0, 0});
  sensor_up();
  for (int i = 0; i < 300; ++i) {
    sixaxis_read();
    board.clock.advance(sim::milliseconds(1));
  }
  EXPECT_NEAR(gyro[0], -0.17470336f, 1e-6);  // -10.009766 deg/s
  EXPECT_EQ(gyro[1], 0.0f);
  EXPECT_EQ(gyro[2], 0.0f);
}

TEST_F(MotionSensor, RatesTurnIntoTheBoardsRollPitchAndYaw) {
  // Rolling right is about the forward axis (-X of the sensor), pitching nose
  // down about the left axis (-Y), yawing right about down (-Z).
  ScriptedMotion motion([](double) {
    sim::MotionSample m;
    m.rate_rad_s = {-1.0, -0.5, -0.25};
    return m;
  });
  board.motion_sensor.set_motion(&motion);
  sensor_up();
  for (int i = 0; i < 100; ++i) {
    sixaxis_read();
    board.clock.advance(sim::milliseconds(1));
  }
  EXPECT_NEAR(gyro[0], 1.0, 0.01);
  EXPECT_NEAR(gyro[1], 0.5, 0.01);
  EXPECT_NEAR(gyro[2], 0.25, 0.01);
}

TEST_F(MotionSensor, FailedBurstIsReadOnceMoreAndTheSecondCounts) {
  ScriptedMotion motion([](double) { return tilted(0.3, -0.2); });
  board.motion_sensor.set_motion(&motion);
  sensor_up();
  board.motion_sensor.nack_next_transactions(1);
  uint64_t reads_before = board.i2c_bus.transfer_count();
  sixaxis_read();
  EXPECT_EQ(liberror, 1u);
  auto m = tilted(0.3, -0.2);
  EXPECT_EQ(accel[0], std::round(-m.specific_force_g[1] * 2048));
  EXPECT_EQ(accel[1], std::round(m.specific_force_g[0] * 2048));
  EXPECT_EQ(accel[2], std::round(m.specific_force_g[2] * 2048));
  // Two header writes and one read address made it onto the bus for the failed
  // attempt and the retry; no third attempt.
  EXPECT_LE(board.i2c_bus.transfer_count() - reads_before, 4u);
}

// A refused burst and a refused retry leave nothing worth reading: the
// data register's last byte in every position. The pass keeps the last good
// reading, its gyro filters untouched, and the next good burst goes on from it.
TEST_F(MotionSensor, ABurstFailedTwiceKeepsTheLastGoodReading) {
  ScriptedMotion motion([](double) {
    sim::MotionSample m = tilted(0.2, 0.1);
    m.rate_rad_s = {0.5, -0.3, 0.2};
    return m;
  });
  board.motion_sensor.set_motion(&motion);
  sensor_up();
  for (int i = 0; i < 50; ++i) {
    sixaxis_read();
    board.clock.advance(sim::milliseconds(1));
  }
  std::array<float, 3> gyro_before{gyro[0], gyro[1], gyro[2]}, accel_before{accel[0], accel[1], accel[2]};
  board.motion_sensor.nack_next_transactions(2);
  sixaxis_read();
  EXPECT_EQ(liberror, 2u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(gyro[i], gyro_before[i]) << i;
    EXPECT_EQ(accel[i], accel_before[i]) << i;
  }
  // The filters step on from where they were: one more good read moves them
  // as little as a normal step does.
  board.clock.advance(sim::milliseconds(1));
  sixaxis_read();
  EXPECT_EQ(liberror, 2u);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(gyro[i], gyro_before[i], 0.02) << i;
}

// In the loop the estimator rewrites accel after each read (offset off,
// scaled to 1 g); a pass whose burst fails twice hands it the last good
// reading as it was read, so the stored offset comes off once, and the
// estimate goes on as if the pass had read that reading again.
TEST_F(MotionSensor, ABurstFailedTwiceInTheLoopKeepsTheReadingAsItWasRead) {
  ScriptedMotion motion([](double) { return tilted(0.3, -0.2); });
  board.motion_sensor.set_motion(&motion);
  board.motion_sensor.set_noise(0, 0);
  board.motion_sensor.set_accel_bias({150, -120, 90});
  accelcal[0] = 120;  // the same offset, in the axes of accel: (-Y, X, Z)
  accelcal[1] = 150;
  accelcal[2] = 90;
  sensor_up();
  imu_init();
  for (int i = 0; i < 10000; ++i) {  // the estimate settles on the corrected reading
    sixaxis_read();
    imu_calc();
    board.clock.advance(sim::milliseconds(1));
  }
  sixaxis_read();
  const std::array<float, 3> read{accel[0], accel[1], accel[2]};
  imu_calc();
  const std::array<float, 2> settled{attitude[0], attitude[1]};
  for (int pass = 0; pass < 200; ++pass) {
    board.clock.advance(sim::milliseconds(1));
    board.motion_sensor.nack_next_transactions(2);
    sixaxis_read();
    for (int i = 0; i < 3; ++i) ASSERT_EQ(accel[i], read[i]) << "pass " << pass << ", axis " << i;
    imu_calc();
  }
  EXPECT_EQ(liberror, 400u);
  // Taken off twice the offset would pull the estimate 3 degrees away, 0.3 of it in these 200 passes.
  EXPECT_NEAR(attitude[0], settled[0], 0.02);
  EXPECT_NEAR(attitude[1], settled[1], 0.02);
}

TEST_F(MotionSensor, StretchedByteFailsTheBurstAndTheRetryRecovers) {
  ScriptedMotion motion([](double) { return tilted(0.1, 0.1); });
  board.motion_sensor.set_motion(&motion);
  sensor_up();
  board.motion_sensor.stretch_byte_of_next_read(3);
  sixaxis_read();
  EXPECT_GE(liberror, 1u);
  board.clock.advance(sim::milliseconds(5));
  uint32_t after_fault = liberror;
  sixaxis_read();
  EXPECT_EQ(liberror, after_fault);
  auto m = tilted(0.1, 0.1);
  EXPECT_EQ(accel[2], std::round(m.specific_force_g[2] * 2048));
}
