#include <vector>

#include "board/register_map.h"
#include "i2c.h"
#include "sensing_fixture.h"

namespace {
constexpr uint32_t kStatus1 = I2C1_BASE + sim::regs::i2c::kStr1;
constexpr int kScl = sim::wiring::kI2cScl.number;
constexpr int kSda = sim::wiring::kI2cSda.number;

// Clock pulses: SCL low, then high again.
int pulses(const PinRecorder& r) {
  int n = 0;
  bool fell = false;
  for (const auto& c : r.changes) {
    if (!c.level) fell = true;
    if (c.level && fell) {
      ++n;
      fell = false;
    }
  }
  return n;
}
}  // namespace

class I2cMaster : public SensingFixture {};

// How the start-up recovery clocks the bus, by what holds the data line.
struct RecoveryCase {
  const char* name;
  std::function<void(sim::Board&)> setup;
  int pulses;
  bool bus_works;
};

TEST_F(I2cMaster, RecoveryPulsesFollowTheDataLine) {
  const std::vector<RecoveryCase> cases = {
      {"high under the pull-up, low under the pull-down", [](sim::Board&) {}, 0, true},
      {"high under the pull-down: an external pull-up", [](sim::Board& b) { b.i2c_bus.fit_external_pullups(true); },
       1, true},
      {"held low until five pulses", [](sim::Board& b) { b.motion_sensor.hold_sda_at_power_on(5); }, 5, true},
      {"stuck low for good", [](sim::Board& b) { b.motion_sensor.hold_sda_at_power_on(1000); }, 18, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim::Board b;
    sim::NativePort p(b);
    clk_init();
    gpio_init();
    time_init();
    c.setup(b);
    PinRecorder scl(b, sim::wiring::kI2cScl);
    liberror = 0;
    i2c_init();
    EXPECT_EQ(pulses(scl), c.pulses);
    // The controller owns the pins afterwards.
    EXPECT_EQ(b.gpiob.mode(kScl), sim::PinMode::alternate);
    EXPECT_EQ(b.gpiob.alternate_function(kSda), 1u);
    int identity = i2c_readreg(0x75);
    if (c.bus_works) {
      EXPECT_EQ(identity, 0x68);
    }
    EXPECT_EQ(liberror, c.bus_works ? 0u : 1u);
  }
}

TEST_F(I2cMaster, RecoveryPulseIsLowTwentyFiveUnitsAndHighFive) {
  board.i2c_bus.fit_external_pullups(true);
  PinRecorder scl(board, sim::wiring::kI2cScl);
  i2c_init();
  // High on the board's pull-ups, low when it becomes an output, released once.
  ASSERT_EQ(scl.changes.size(), 2u);
  EXPECT_FALSE(scl.changes[0].level);
  // delay(10) after the set-up, then delay(25) low.
  uint64_t unit = sim::NativePort::kCyclesPerDelayUnit;
  EXPECT_NEAR(static_cast<double>(scl.changes[1].at - scl.changes[0].at), 35.0 * unit, 2 * unit);
}

// A device that never answers: each kind of transaction counts once and ends within its poll budget.
TEST_F(I2cMaster, MissingDeviceCountsEachTransactionOnceWithinItsBudget) {
  board.motion_sensor.set_absent(true);
  i2c_init();
  int data[6] = {};
  struct Transaction {
    const char* name;
    std::function<void()> run;
    uint64_t max_polls;
  };
  const std::vector<Transaction> transactions = {
      {"write", [] { i2c_writereg(0x6B, 1); }, 8092 + 4},
      {"read one", [] { i2c_readreg(0x75); }, 8092 + 6},
      // its bytes never come: each byte's wait ends after one poll once the header failed
      {"read six", [&data] { EXPECT_EQ(i2c_readdata(0x43, data, 6), 1); }, 8092 + 6 + 6 + 6},
  };
  uint32_t before = liberror;
  for (const auto& t : transactions) {
    SCOPED_TRACE(t.name);
    watch_reads(kStatus1);
    t.run();
    EXPECT_EQ(liberror, ++before);
    EXPECT_LE(reads(), t.max_polls);
    EXPECT_GE(reads(), 8000u);  // the budget was used, by polls of the status registers mostly
  }
  // The bus is free for the next transaction.
  EXPECT_FALSE(board.i2c_bus.transfers().back().address_acked);
}

TEST_F(I2cMaster, HealthyTransactionsCountNothing) {
  sensor_up();
  int data[14];
  EXPECT_EQ(i2c_readdata(0x3B, data, 14), 0);
  EXPECT_EQ(i2c_readreg(0x75), 0x68);
  const auto& single = board.i2c_bus.transfers().back();
  ASSERT_EQ(single.bytes.size(), 1u);
  EXPECT_FALSE(single.bytes[0].acked);  // the only byte of a register read gets a NACK
  i2c_writereg(0x1A, 4);
  EXPECT_EQ(board.motion_sensor.register_value(0x1A), 4);
  EXPECT_EQ(liberror, 0u);
}

TEST_F(I2cMaster, SixByteReadAcknowledgesAllButTheLastByte) {
  sensor_up();
  int data[6];
  ASSERT_EQ(i2c_readdata(0x43, data, 6), 0);
  const auto& transfers = board.i2c_bus.transfers();
  ASSERT_GE(transfers.size(), 2u);
  const auto& reg = transfers[transfers.size() - 2];
  EXPECT_EQ(reg.address_byte, 0xD0);
  ASSERT_EQ(reg.bytes.size(), 1u);
  EXPECT_EQ(reg.bytes[0].value, 0x43);
  const auto& read = transfers.back();
  EXPECT_EQ(read.address_byte, 0xD1);
  ASSERT_EQ(read.bytes.size(), 6u);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(read.bytes[i].acked, i < 5) << "byte " << i;
    EXPECT_EQ(data[i], read.bytes[i].value);
  }
}

TEST_F(I2cMaster, FailedWriteIsCountedOnceAndTheNextOneGoesThrough) {
  sensor_up();
  board.motion_sensor.nack_next_transactions(1);
  i2c_writereg(0x1A, 6);
  EXPECT_EQ(liberror, 1u);
  EXPECT_EQ(board.motion_sensor.register_value(0x1A), 3);
  i2c_writereg(0x1A, 6);
  EXPECT_EQ(liberror, 1u);
  EXPECT_EQ(board.motion_sensor.register_value(0x1A), 6);
}

TEST_F(I2cMaster, ByteTakesNineBitsAt400kHz) {
  i2c_init();
  EXPECT_EQ(board.i2c1.bit_cycles(), sim::microseconds(2.5));
  // Write transaction: start, address, register, data, stop; the rest is polling.
  uint64_t start = board.clock.now();
  i2c_writereg(0x1A, 3);
  double us = sim::to_seconds(board.clock.now() - start) * 1e6;
  EXPECT_GT(us, 3 * 22.5 + 2 * 2.5);
  EXPECT_LT(us, 3 * 22.5 + 2 * 2.5 + 5);
}

TEST_F(I2cMaster, ControllerIsDeafWithoutItsClock) {
  EXPECT_EQ(board.bus.read(I2C1_BASE + sim::regs::i2c::kCtlr1), 0u);
  board.bus.write(I2C1_BASE + sim::regs::i2c::kCtlr1, sim::regs::i2c::kEnable);
  EXPECT_EQ(board.bus.read(I2C1_BASE + sim::regs::i2c::kCtlr1), 0u);
}
