// The motion sensor layer fed arbitrary I2C responses and faults.
//
// The board's MPU-6050 is switched off the bus (it never acknowledges) and a
// scripted sensor answers at its address instead. Input: a sequence of
// 15-byte records, one per burst transaction (`i2c_readdata`) the firmware
// makes; the records run out with the input (a missing record is a clean
// one with zero bytes):
//   byte 0      what goes wrong, by bits 2..0 (bits 7..4: the byte it hits)
//               0-2 nothing, 3 write address not acknowledged, 4 read
//               address not acknowledged, 5 a byte lost (the sensor
//               stretches the clock far past the firmware's wait for one
//               byte), 6 a slow byte (stretched well within that wait),
//               7 nothing
//   bytes 1..14 the burst the sensor serves
// `sixaxis_read()` runs once per millisecond while whole records are left
// (at most kMaxReads times). After each call: the firmware asked for the
// burst at 0x3B and read no more than 14 bytes; a failed first burst was
// retried once, and only then; `liberror` rose by the failures the I2C
// layer reported; a transaction with a fault reported a failure; a clean one
// succeeded unless a byte held back by an earlier fault was still on the bus
// when it began (a retry right after a long stretch finds the bus busy);
// the bytes of a successful last burst are exactly the new `accel`; `gyro`
// is finite and within what the filter can make of full-scale counts.
//
// Power-up state per input: a fresh Board, and every firmware global these
// calls touch set back to its power-up value: the sensor outputs and offsets
// (sixaxis), the gyro filters (filter), `liberror`, and the time base. The
// I2C layer's transaction budget (`i2ccount`, private to drv_i2c) needs no
// reset: every transaction sets it to 0 before its first wait.
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "pcb/board.h"
#include "drv_clk.h"
#include "drv_gpio.h"
#include "drv_i2c.h"
#include "drv_time.h"
#include "engines/native/native_port.h"
#include "filter.h"
#include "fuzz_check.h"
#include "sixaxis.h"

// The firmware's burst read, wrapped at link time (-Wl,--wrap) so that the
// target sees each transaction and its result.
extern "C" int __real__Z12i2c_readdataiPii(int reg, int* data, int size);
extern "C" int __wrap__Z12i2c_readdataiPii(int reg, int* data, int size);

namespace {

constexpr std::size_t kRecordSize = 15;
constexpr int kMaxReads = 24;
constexpr uint8_t kBurstRegister = 0x3B;
constexpr int kBurstBytes = 14;
constexpr uint64_t kLostByteHold = sim::Mpu6050::kLostByteHold;
constexpr uint64_t kSlowByteHold = 20 * sim::kCyclesPerMicrosecond;

// Full-scale counts through the offset and the scaling, with room for the
// filter's overshoot.
constexpr float kGyroBound = 2.0f * 32768.0f * 0.06103515625f * 0.0174532924f;

enum class Fault { none, nack_write_address, nack_read_address, lost_byte, slow_byte };

struct Record {
  Fault fault = Fault::none;
  int byte_index = 0;
  std::array<uint8_t, kBurstBytes> burst{};

  bool must_fail() const {
    return fault == Fault::nack_write_address || fault == Fault::nack_read_address || fault == Fault::lost_byte;
  }
};

Record decode_record(const uint8_t* p, std::size_t left) {
  Record r;
  if (left == 0) return r;
  switch (p[0] & 7) {
    case 3: r.fault = Fault::nack_write_address; break;
    case 4: r.fault = Fault::nack_read_address; break;
    case 5: r.fault = Fault::lost_byte; break;
    case 6: r.fault = Fault::slow_byte; break;
    default: r.fault = Fault::none; break;
  }
  r.byte_index = (p[0] >> 4) % kBurstBytes;
  for (std::size_t i = 0; i < kBurstBytes && 1 + i < left; ++i) r.burst[i] = p[1 + i];
  return r;
}

int16_t sixteen(const std::array<uint8_t, kBurstBytes>& b, int at) {
  return static_cast<int16_t>(static_cast<uint16_t>(b[at] << 8 | b[at + 1]));
}

// Answers at the motion sensor's address from the records.
class ScriptedSensor : public sim::I2cSlave {
 public:
  explicit ScriptedSensor(const sim::VirtualClock& clock) : clock_(clock) {}

  // The record of the firmware's next transaction. The sensor takes it up at
  // the next start on an idle bus: a byte it held back from the transaction
  // before still belongs to that one, even when it arrives after the
  // firmware gave up on it.
  void next_transaction(const Record& record) {
    pending_ = record;
    has_pending_ = true;
    if (!in_transaction_) take_pending();
  }
  const Record& record() const { return record_; }
  // Until then a byte the sensor held back may still be on its way, and
  // the bus busy with it.
  uint64_t busy_until() const { return busy_until_; }

  uint8_t bus_address() const override { return 0x68; }
  void on_start() override {
    if (!in_transaction_ && has_pending_) take_pending();
    in_transaction_ = true;
  }
  bool on_address(bool read) override {
    pointer_written_ = false;
    if (!read && record_.fault == Fault::nack_write_address) return false;
    if (read && record_.fault == Fault::nack_read_address) return false;
    if (read) reading_ = true;
    return true;
  }
  bool on_write(uint8_t byte) override {
    FUZZ_REQUIRE(!pointer_written_);  // a burst read writes the register number only
    FUZZ_REQUIRE(byte == kBurstRegister);
    pointer_written_ = true;
    return true;
  }
  uint8_t on_read() override {
    FUZZ_REQUIRE(bytes_read_ < kBurstBytes);
    return record_.burst[static_cast<std::size_t>(bytes_read_++)];
  }
  void on_stop() override {
    reading_ = false;
    in_transaction_ = false;
  }
  uint64_t clock_hold_before_read() override {
    if (!reading_ || bytes_read_ != record_.byte_index) return 0;
    if (record_.fault == Fault::lost_byte) {
      busy_until_ = clock_.now() + kLostByteHold + kSettle;
      return kLostByteHold;
    }
    if (record_.fault == Fault::slow_byte) return kSlowByteHold;
    return 0;
  }

 private:
  // The held byte, the stop after it, and room to spare.
  static constexpr uint64_t kSettle = 100 * sim::kCyclesPerMicrosecond;

  void take_pending() {
    record_ = pending_;
    has_pending_ = false;
    bytes_read_ = 0;
    pointer_written_ = false;
  }

  const sim::VirtualClock& clock_;
  Record record_;
  Record pending_;
  bool has_pending_ = false;
  bool in_transaction_ = false;
  uint64_t busy_until_ = 0;
  int bytes_read_ = 0;
  bool pointer_written_ = false;
  bool reading_ = false;
};

struct Transaction {
  Record record;
  bool bus_settled;  // no byte held back by an earlier fault still on its way
  int result;
};

void reset_sensing_globals() {
  std::memset(gyro, 0, sizeof gyro);
  std::memset(accel, 0, sizeof accel);
  std::memset(gyrocal, 0, sizeof gyrocal);
  std::memset(accelcal, 0, sizeof accelcal);
  for (FilterBeLp2& f : filter) f = FilterBeLp2();
  liberror = 0;
  globalticks = 0;
  lastticks = 0;
}

class SensorRun {
 public:
  SensorRun(const uint8_t* data, std::size_t size) : data_(data), size_(size) {
    board_.motion_sensor.set_absent(true);
    board_.i2c_bus.attach(sensor_);
    reset_sensing_globals();
    clk_init();
    gpio_init();
    time_init();
    i2c_init();
  }

  bool records_left() const { return at_ + kRecordSize <= size_; }

  int burst(int reg, int* out, int n) {
    FUZZ_REQUIRE(reg == kBurstRegister && n == kBurstBytes);
    FUZZ_REQUIRE(calls_ < 2);
    Record record = decode_record(data_ + at_, at_ < size_ ? size_ - at_ : 0);
    at_ += kRecordSize;
    sensor_.next_transaction(record);
    const bool settled = board_.clock.now() >= sensor_.busy_until();
    int result = __real__Z12i2c_readdataiPii(reg, out, n);
    FUZZ_REQUIRE(result == 0 || result == 1);
    transactions_[calls_++] = Transaction{record, settled, result};
    return result;
  }

  void checked_read() {
    calls_ = 0;
    const uint32_t liberror_before = liberror;
    sixaxis_read();

    // One burst, and a second one exactly when the first reported a failure.
    FUZZ_REQUIRE(calls_ == 1 || calls_ == 2);
    FUZZ_REQUIRE((calls_ == 2) == (transactions_[0].result == 1));
    uint32_t failures = 0;
    for (int i = 0; i < calls_; ++i) {
      const Transaction& t = transactions_[i];
      failures += static_cast<uint32_t>(t.result);
      if (t.record.must_fail()) FUZZ_REQUIRE(t.result == 1);
      else if (t.bus_settled) FUZZ_REQUIRE(t.result == 0);
    }
    FUZZ_REQUIRE(liberror - liberror_before == failures);

    // The bytes of a successful last burst are the accelerometer reading.
    const Transaction& last = transactions_[calls_ - 1];
    if (last.result == 0) {
      FUZZ_REQUIRE(accel[0] == static_cast<float>(-sixteen(last.record.burst, 2)));
      FUZZ_REQUIRE(accel[1] == static_cast<float>(sixteen(last.record.burst, 0)));
      FUZZ_REQUIRE(accel[2] == static_cast<float>(sixteen(last.record.burst, 4)));
    }
    for (int i = 0; i < 3; ++i) {
      FUZZ_REQUIRE(std::isfinite(accel[i]) && accel[i] >= -32768.0f && accel[i] <= 32768.0f);
      FUZZ_REQUIRE(std::isfinite(gyro[i]) && std::fabs(gyro[i]) <= kGyroBound);
    }
    board_.clock.advance(sim::milliseconds(1));
  }

 private:
  sim::Board board_;
  sim::NativePort port_{board_};
  ScriptedSensor sensor_{board_.clock};
  const uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
  int calls_ = 0;
  Transaction transactions_[2]{};
};

// The run of the input in progress, for the wrapped burst read.
SensorRun* current_run = nullptr;

}  // namespace

extern "C" int __wrap__Z12i2c_readdataiPii(int reg, int* data, int size) {
  if (current_run == nullptr) return __real__Z12i2c_readdataiPii(reg, data, size);
  return current_run->burst(reg, data, size);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  SensorRun run(data, size);
  current_run = &run;
  for (int n = 0; n < kMaxReads && run.records_left(); ++n) run.checked_read();
  current_run = nullptr;
  return 0;
}
