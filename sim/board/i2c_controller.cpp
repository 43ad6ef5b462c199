#include "board/i2c_controller.h"

#include <algorithm>
#include <cmath>

#include "board/clock_tree.h"
#include "board/register_map.h"

namespace sim {

namespace {
using namespace regs::i2c;
constexpr uint64_t kBitsPerByte = 9;             // eight data bits and the acknowledge
}  // namespace

I2cController::I2cController(VirtualClock& clock, RccModel& rcc, I2cBus& bus)
    : RegisterModel("I2C1"), clock_(clock), rcc_(rcc), bus_(bus) {
  define(kCtlr1, "CTLR1", 0, 0xBFFB, {}, [this](uint32_t before, uint32_t) { write_control1(before); });
  define(kCtlr2, "CTLR2", 0, 0x1F3F);
  define(kAr1, "AR1", 0, 0xC3FF);
  define(kAr2, "AR2", 0, 0x00FF);
  define(kDtr, "DTR", 0, 0x00FF, [this](uint32_t) { return read_data(); },
         [this](uint32_t, uint32_t written) { write_data(static_cast<uint8_t>(written)); });
  define(kStr1, "STR1", 0, 0, [this](uint32_t) { return read_status1(); },
         [this](uint32_t, uint32_t written) { flags_ &= ~(kClearedByWritingZero & ~written); });
  define(kStr2, "STR2", 0, 0, [this](uint32_t) { return read_status2(); });
  define(kClkr, "CLKR", 0, 0xCFFF);
  define(kRtr, "RTR", 0x0002, 0x003F);
  // As the model last brought itself up to date; the status pair and the data register unread.
  peek_as(kDtr, [this](uint32_t) { return static_cast<uint32_t>(data_); });
  peek_as(kStr1, [this](uint32_t) { return flags_; });
  peek_as(kStr2, [this](uint32_t) {
    return (master_ ? kMaster : 0u) | (busy() ? kBusy : 0u) | (master_ && transmitter_ ? kTransmitter : 0u);
  });
  bus_.on_scl_held([this](bool held) { scl_hold_changed(held); });
}

// What was due before the line was taken is done; what is under way then
// is put off by as long as the line was held (an activity begun meanwhile,
// by a write of the data register, by the time since it began).
void I2cController::scl_hold_changed(bool held) {
  const uint64_t now = clock_.now();
  if (held) {
    catch_up();
    stalled_ = true;
    stalled_since_ = now;
    ++changes_;
    return;
  }
  if (!stalled_) return;
  stalled_ = false;
  ++changes_;
  if (activity_ != Activity::none) {
    const uint64_t lost = now - std::max(stalled_since_, activity_began_);
    activity_end_ += lost;
    ack_point_ += lost;
  }
  catch_up();
}

bool I2cController::enabled() const { return reg(kCtlr1) & kEnable; }

uint64_t I2cController::bit_cycles() const {
  // Kept while the clock register and the clock tree stay as they were: a
  // transfer asks for every byte.
  const BitTime key{reg(kClkr), rcc_.configuration(), rcc_.system_clock(), 0, false};
  if (bit_time_.known && bit_time_.same_inputs(key)) return bit_time_.cycles;
  bit_time_ = key;
  bit_time_.cycles = compute_bit_cycles();
  bit_time_.known = true;
  return bit_time_.cycles;
}

uint64_t I2cController::compute_bit_cycles() const {
  uint32_t clkr = reg(kClkr);
  double count = clkr & kClockCount;
  double apb1_cycles;
  if (!(clkr & kFastMode)) {
    apb1_cycles = 2 * count;
  } else {
    apb1_cycles = (clkr & kDuty16To9) ? 25 * count : 3 * count;
  }
  double apb1_hz = clock_frequencies(rcc_).apb1_hz;
  return static_cast<uint64_t>(std::llround(apb1_cycles * static_cast<double>(kCoreHz) / apb1_hz));
}

bool I2cController::busy() const { return master_ || activity_ != Activity::none || !bus_.scl() || !bus_.sda(); }

// What catch_up finds due changes only at a step (next_step), where every
// promise this model gave ends: the read's own side effects alone decide
// whether it may promise.
uint32_t I2cController::read_clocked(uint32_t offset, unsigned size) {
  catch_up();
  const uint64_t changes_before = changes_;
  uint32_t value = RegisterModel::read_clocked(offset, size);
  last_read_changed_ = changes_ != changes_before;
  return value;
}

void I2cController::write_clocked(uint32_t offset, uint32_t value, unsigned size) {
  catch_up();
  RegisterModel::write_clocked(offset, value, size);
}

// When catch_up will next find something due, or UINT64_MAX while nothing is under way.
uint64_t I2cController::next_step() const {
  if (activity_ == Activity::none || stalled_) return UINT64_MAX;  // a stall ends with a clock event
  if (activity_ == Activity::receive && !byte_sampled_) return ack_point_;
  return activity_end_;
}

uint64_t I2cController::repeat_read_until(uint32_t offset) {
  if (offset != kStr1 && offset != kStr2 && offset != kCtlr1) return 0;
  if (!clocked()) return UINT64_MAX;  // reads as zeros until the clock is enabled, which is a write
  if (last_read_changed_) return 0;
  // A read of STR1 arms the flags it sees; one of STR2 or DTR may clear one.
  bool sb_set = flags_ & kStartSent;
  if (sb_armed_ != sb_set || addr_armed_ || (flags_ & (kAddressSent | kReceiveFull))) return 0;
  return next_step();
}

void I2cController::catch_up() {
  const uint64_t now = clock_.now();
  if (stalled_) return;
  while (activity_ != Activity::none) {
    if (activity_ == Activity::receive && !byte_sampled_) {
      if (ack_point_ > now) break;
      ++changes_;
      sample_received_byte();
      continue;
    }
    if (activity_end_ > now) break;
    ++changes_;
    Activity done = activity_;
    activity_ = Activity::none;
    finish(done, activity_end_);
  }
  proceed(now);
}

bool I2cController::begin(Activity activity, uint64_t at) {
  uint64_t bit = bit_cycles();
  if (bit == 0) return false;  // no SCL: nothing moves
  ++changes_;
  activity_ = activity;
  activity_began_ = at;
  switch (activity) {
    case Activity::start:
    case Activity::stop:
      activity_end_ = at + bit;
      break;
    case Activity::address:
    case Activity::transmit:
      activity_end_ = at + kBitsPerByte * bit;
      break;
    case Activity::receive:
      activity_end_ = at + bus_.clock_hold_before_read() + kBitsPerByte * bit;
      ack_point_ = activity_end_ - bit;
      byte_sampled_ = false;
      ack_at_start_ = reg(kCtlr1) & kAck;
      break;
    case Activity::none:
      break;
  }
  return true;
}

// At the eighth bit: the byte is in, and the acknowledge is decided.
void I2cController::sample_received_byte() {
  shift_ = bus_.read();
  bool ack = (reg(kCtlr1) & kAckPosition) ? ack_at_start_ : (reg(kCtlr1) & kAck) != 0;
  bus_.master_ack(ack);
  if (!ack) nacked_ = true;
  byte_sampled_ = true;
}

void I2cController::finish(Activity done, uint64_t at) {
  switch (done) {
    case Activity::start:
      master_ = true;
      transmitter_ = false;
      data_phase_ = false;
      data_waiting_ = false;
      nacked_ = false;
      flags_ = (flags_ & ~(kByteFinished | kTransmitEmpty | kAddressSent)) | kStartSent;
      reg(kCtlr1) &= ~kStart;
      bus_.start();
      break;
    case Activity::address: {
      bool ack = bus_.address(shift_);
      if (ack) {
        transmitter_ = !(shift_ & 1u);
        flags_ |= kAddressSent;
        if (transmitter_) flags_ |= kTransmitEmpty;
      } else {
        flags_ |= kAckError;
      }
      break;
    }
    case Activity::transmit:
      if (!bus_.write(shift_)) {
        flags_ |= kAckError;
        data_phase_ = false;  // the device stopped listening
      } else if (!data_waiting_) {
        flags_ |= kByteFinished;
      }
      break;
    case Activity::receive:
      if (!(flags_ & kReceiveFull)) {
        data_ = shift_;
        flags_ |= kReceiveFull;
      } else {
        shift_held_ = true;
        flags_ |= kByteFinished;
      }
      break;
    case Activity::stop:
      master_ = false;
      transmitter_ = false;
      data_phase_ = false;
      data_waiting_ = false;
      flags_ &= ~(kStartSent | kAddressSent | kByteFinished | kTransmitEmpty);
      reg(kCtlr1) &= ~kStop;
      bus_.stop();
      break;
    case Activity::none:
      break;
  }
  proceed(at);
}

// What comes next while nothing is in progress: a requested stop, then a
// requested start, then the next byte of the transfer.
void I2cController::proceed(uint64_t at) {
  if (activity_ != Activity::none || !enabled() || stalled_) return;
  // A stop requested while a start is pending as master comes after that
  // start ("after the current byte transfer or after the current start
  // condition is sent").
  bool start_first = master_ && (reg(kCtlr1) & kStart);
  if ((reg(kCtlr1) & kStop) && !start_first) {
    if (master_) {
      begin(Activity::stop, at);
      return;
    }
    ++changes_;
    reg(kCtlr1) &= ~kStop;  // nothing to stop
  }
  if (reg(kCtlr1) & kStart) {
    // A repeated start as master; otherwise the start waits for a free bus.
    if (master_ || !busy()) begin(Activity::start, at);
    return;
  }
  if (!master_ || !data_phase_) return;
  if (transmitter_) {
    if (data_waiting_) {
      shift_ = data_;
      data_waiting_ = false;
      flags_ = (flags_ | kTransmitEmpty) & ~kByteFinished;
      begin(Activity::transmit, at);
    }
  } else if (!shift_held_ && !nacked_) {
    begin(Activity::receive, at);
  }
}

void I2cController::reset_transfer() {
  flags_ = 0;
  master_ = transmitter_ = data_phase_ = false;
  sb_armed_ = addr_armed_ = false;
  data_waiting_ = shift_held_ = nacked_ = false;
  activity_ = Activity::none;
}

uint32_t I2cController::read_status1() {
  bool sb = flags_ & kStartSent, addr = flags_ & kAddressSent;
  if (sb != sb_armed_ || addr != addr_armed_) ++changes_;
  sb_armed_ = sb;
  addr_armed_ = addr;
  return flags_;
}

uint32_t I2cController::read_status2() {
  uint32_t v = (master_ ? kMaster : 0u) | (busy() ? kBusy : 0u) | (master_ && transmitter_ ? kTransmitter : 0u);
  if (addr_armed_) ++changes_;
  if (addr_armed_ && (flags_ & kAddressSent)) {
    // The pair of reads clears the address flag and lets the transfer go on.
    flags_ &= ~kAddressSent;
    data_phase_ = true;
    proceed(clock_.now());
  }
  addr_armed_ = false;
  return v;
}

uint32_t I2cController::read_data() {
  uint8_t v = data_;
  if (flags_ & kReceiveFull) {
    ++changes_;
    flags_ &= ~kReceiveFull;
    if (shift_held_) {
      data_ = shift_;
      shift_held_ = false;
      flags_ = (flags_ | kReceiveFull) & ~kByteFinished;
      proceed(clock_.now());
    }
  }
  return v;
}

void I2cController::write_control1(uint32_t before) {
  uint32_t now = reg(kCtlr1);
  if (now & kSoftReset) {
    reset_transfer();
    RegisterModel::reset();
    reg(kCtlr1) = kSoftReset;
    return;
  }
  if (!(now & kEnable)) {
    if (before & kEnable) reset_transfer();
    reg(kCtlr1) &= ~(kStart | kStop);  // no conditions while disabled
    return;
  }
  proceed(clock_.now());
}

void I2cController::write_data(uint8_t byte) {
  // Writing the data register clears a stale received-byte flag, as reading it does.
  flags_ &= ~kReceiveFull;
  if ((flags_ & kStartSent) && sb_armed_) {
    flags_ &= ~kStartSent;
    sb_armed_ = false;
    shift_ = byte;
    begin(Activity::address, clock_.now());
    return;
  }
  data_ = byte;
  if (master_ && transmitter_ && data_phase_) {
    flags_ &= ~kByteFinished;
    if (activity_ == Activity::none) {
      shift_ = byte;
      flags_ |= kTransmitEmpty;
      begin(Activity::transmit, clock_.now());
    } else {
      data_waiting_ = true;
      flags_ &= ~kTransmitEmpty;
    }
  }
}

}  // namespace sim
