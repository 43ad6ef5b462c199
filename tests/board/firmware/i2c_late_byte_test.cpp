// A byte the sensor holds back past the firmware's wait for it arrives after
// the firmware has given up on the burst. Afterwards the bus must come back,
// and the next burst must read the sensor's registers as they are, not
// shifted by the late byte. (Found by tests/fuzz/sensor_bus_fuzz.)
#include <vector>

#include "sensing_fixture.h"

class I2cLateByte : public SensingFixture {};

TEST_F(I2cLateByte, BurstAfterALateByteReadsTheRegistersUnshifted) {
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

// The burst read once more at once after a byte held back for 3 ms finds the
// bus still busy with that byte and fails as well. Once the late byte is in,
// the bus must come back: later bursts succeed and the failure count stops
// rising, well before the supervisor's limit of 20.
TEST_F(I2cLateByte, BusComesBackAfterARetryIntoALateByte) {
  sensor_up();
  board.motion_sensor.stretch_byte_of_next_read(13);
  sixaxis_read();
  EXPECT_GE(liberror, 1u);
  for (int ms = 0; ms < 10; ++ms) {
    board.clock.advance(sim::milliseconds(1));
    sixaxis_read();
  }
  const uint32_t after_fault = liberror;
  EXPECT_LE(after_fault, 4u);
  int data[14];
  for (int ms = 0; ms < 10; ++ms) {
    board.clock.advance(sim::milliseconds(1));
    EXPECT_EQ(i2c_readdata(0x3B, data, 14), 0) << "burst " << ms << " after the fault";
  }
  EXPECT_EQ(liberror, after_fault);
}
