// A byte the sensor holds back past the firmware's wait for it arrives after
// the firmware has given up on the burst. The next burst must still read the
// sensor's registers as they are, not shifted by the late byte. (Found by
// tests/fuzz/sensor_bus_fuzz.)
#include <vector>

#include "sensing_fixture.h"

class I2cLateByte : public SensingFixture {};

TEST_F(I2cLateByte, BurstAfterALateByteReadsTheRegistersUnshifted) {
  GTEST_SKIP() << "waits for the I2C controller model to clear RBNE on a write of DTR (see the fuzzing report)";
  ScriptedMotion motion([](double) { return tilted(0.3, -0.2); });
  board.motion_sensor.set_motion(&motion);
  sensor_up();

  // The last byte held 1 ms: well past the firmware's wait for one byte, and
  // over before the next burst begins.
  board.motion_sensor.stretch_byte_of_next_read(13, sim::milliseconds(1));
  int data[14];
  EXPECT_EQ(i2c_readdata(0x3B, data, 14), 1);
  board.clock.advance(sim::milliseconds(3));

  const uint32_t failures = liberror;
  EXPECT_EQ(i2c_readdata(0x3B, data, 14), 0);
  EXPECT_EQ(liberror, failures);
  std::vector<int> read(data, data + 14), registers;
  for (int i = 0; i < 14; ++i) registers.push_back(board.motion_sensor.register_value(static_cast<uint8_t>(0x3B + i)));
  EXPECT_EQ(read, registers);
}
