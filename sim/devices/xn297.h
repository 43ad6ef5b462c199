// The XN297 2.4 GHz transceiver as the firmware sees it on four pins.
//
// SPI slave in mode 0, decoded bit by bit from the pin changes of the ports:
// chip select (PB5, active low), clock (PB4) and data in (PB3) are sampled,
// data out (PA15) is driven while selected and released otherwise. MOSI is
// taken on the rising clock edge; the next MISO bit is driven on the falling
// edge (the first one when chip select goes low), so it is valid while the
// clock is high. Every frame (one chip-select period) is kept in a log.
//
// Registers follow the nRF24L01-style map the XN297 uses. Commands: register
// write and read, R_RX_PAYLOAD, FLUSH_RX and NOP; the status register is
// clocked out during every command byte. The chip's CE input is taken as tied
// high: powered up with PRIM_RX set, it listens. It receives on pipe 0 only:
// a packet in the air is taken when it is on the tuned RF channel (at the end
// of its airtime), carries the receive address, has the configured payload
// width and CRC length, and the three-deep receive queue has room.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <vector>

#include "board/gpio_model.h"
#include "board/virtual_clock.h"
#include "board/radio_air.h"

namespace sim {

class Xn297 {
 public:
  // Pins: chip select, clock and data in on the control port; data out on the other.
  static constexpr std::size_t kQueueDepth = 3;

  // Register numbers.
  static constexpr int kConfig = 0x00, kEnAa = 0x01, kEnRxAddr = 0x02, kSetupAw = 0x03, kSetupRetr = 0x04,
                       kRfCh = 0x05, kRfSetup = 0x06, kStatus = 0x07, kRxAddrP0 = 0x0A, kTxAddr = 0x10,
                       kRxPwP0 = 0x11, kFifoStatus = 0x17, kDemodCal = 0x19, kRfCal = 0x1E, kBbCal = 0x1F;
  // Commands.
  static constexpr uint8_t kRRegister = 0x00, kWRegister = 0x20, kRRxPayload = 0x61, kFlushRx = 0xE2, kNop = 0xFF;
  // Status and configuration bits.
  static constexpr uint8_t kStatusRxDr = 0x40, kStatusTxDs = 0x20, kStatusMaxRt = 0x10, kStatusRxPnoEmpty = 0x0E;
  static constexpr uint8_t kConfigPrimRx = 0x01, kConfigPwrUp = 0x02, kConfigCrco = 0x04, kConfigEnCrc = 0x08;

  // One chip-select period: the bytes on both data lines, in order.
  struct Frame {
    uint64_t selected_at;
    uint64_t deselected_at;
    std::vector<uint8_t> mosi;
    std::vector<uint8_t> miso;
    int trailing_bits;  // clock pulses after the last whole byte
  };

  // The pins of the control port (chip select, clock, data in) and of the
  // data-out port the transceiver is wired to.
  struct Pins {
    int csn, sck, mosi, miso;
  };
  Xn297(VirtualClock& clock, GpioModel& control_port, GpioModel& miso_port, Pins pins, RadioAir& air);
  Xn297(const Xn297&) = delete;
  Xn297& operator=(const Xn297&) = delete;

  // The frame log.
  const std::vector<Frame>& frames() const { return frames_; }
  void clear_frames() { frames_.clear(); }
  void set_frame_logging(bool on) { logging_ = on; }
  // Data-in changes while the clock was high (a mode 0 master never does that).
  uint64_t mosi_changes_while_clock_high() const { return mosi_while_high_; }

  // The register file.
  const std::vector<uint8_t>& register_bytes(int reg) const { return registers_.at(reg); }
  uint8_t register_value(int reg) const { return registers_.at(reg).at(0); }
  uint8_t status() const;
  int rf_channel() const { return register_value(kRfCh) & 0x7F; }
  std::vector<uint8_t> rx_address() const;
  int payload_width() const { return register_value(kRxPwP0) & 0x3F; }
  int crc_bytes() const;
  bool listening() const;

  // The receive queue.
  std::size_t queued() const { return queue_.size(); }
  uint64_t packets_received() const { return received_; }
  uint64_t packets_dropped_queue_full() const { return dropped_full_; }

  // Faults the board can be told to make: the chip stops driving its data
  // output for good, so the line reads whatever pulls it.
  void fail_mute();

 private:
  void on_control_pin(int pin, bool level);
  void select();
  void deselect();
  void clock_rising();
  void clock_falling();
  void byte_done(uint8_t in);
  uint8_t out_byte(std::size_t index) const;
  void finish_command();
  void write_register(int reg, const std::vector<uint8_t>& bytes);
  void drive_miso(bool level);
  void receive(const RadioPacket& packet);
  void reset_registers();
  void update_status_registers();
  std::size_t address_width() const;

  VirtualClock& clock_;
  GpioModel& control_port_;
  GpioModel& miso_port_;
  Pins pins_;

  std::array<std::vector<uint8_t>, 32> registers_;
  uint8_t status_flags_ = 0;  // RX_DR, TX_DS, MAX_RT
  std::deque<std::vector<uint8_t>> queue_;
  uint64_t received_ = 0;
  uint64_t dropped_full_ = 0;

  // SPI state within a chip-select period.
  bool selected_ = false;
  bool mute_ = false;
  int bit_ = 0;           // bits of the current byte taken so far
  uint8_t in_ = 0;        // shift register of MOSI
  uint8_t out_ = 0;       // byte being clocked out on MISO
  uint8_t command_ = 0;
  std::size_t bytes_ = 0;  // whole bytes of this frame, the command byte included
  std::vector<uint8_t> pending_write_;
  Frame frame_{};
  bool logging_ = true;
  std::vector<Frame> frames_;
  uint64_t mosi_while_high_ = 0;
};

}  // namespace sim
