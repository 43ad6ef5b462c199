// The I2C controller (I2C1) as a bus master: start and stop conditions,
// 7-bit addressing, bytes sent and received with their acknowledge, and the
// status flags of the two status registers, set when their time has come.
//
// Timing follows the clock register and the APB1 clock: in fast mode with
// duty 2 one SCL period is 3 x CLKC APB1 cycles (2.5 us at 400 kHz), a byte
// with its acknowledge takes nine periods (22.5 us), a start or a stop
// condition one period. The controller is lazy: whatever is due is worked
// out when software next touches a register.
//
// As the chip documents it:
// - start sent (SBSEND) is cleared by reading STR1 and then writing the
//   address into DTR; address sent (ADDSEND) by reading STR1 and then STR2,
//   and SCL is held low until then;
// - transmitting: DTR and the shift register form two stages; byte finished
//   (BTC) when the shift register is done and DTR is empty;
// - receiving: a byte is acknowledged when ACKEN is set at its eighth bit
//   (acknowledge position "current"; with POAP set, ACKEN as it was when the
//   byte began). Once a byte has moved into DTR the next one is clocked in at
//   once; a byte that finds DTR still full waits in the shift register (BTC)
//   with SCL held low until DTR is read. After a byte answered with a NACK
//   no further byte is clocked: the controller waits for a stop or a start;
// - a stop or repeated start requested during a byte comes after that byte;
// - a missing acknowledge sets AE and ends the transfer; the controller then
//   waits for software to request a stop or a start;
// - BUSY shows a transfer of the controller or either line low. (The chip's
//   flag stays set until it sees a stop condition; here it follows the lines.)
// - while a device holds SCL low nothing moves: a condition or byte under
//   way takes up again where it stood once the line is let go, and nothing
//   new begins until then (the master waits for SCL high before each bit).
// While its APB1 clock is off the controller reads as zeros and ignores writes.
#pragma once

#include "board/i2c_bus.h"
#include "board/rcc_model.h"
#include "board/register_model.h"
#include "board/virtual_clock.h"

namespace sim {

class I2cController : public RegisterModel {
 public:
  I2cController(VirtualClock& clock, RccModel& rcc, I2cBus& bus);

  // The status registers and CTLR1 read the same until the transfer's next
  // step is due, unless a read would clear a flag (address sent, data received).
  uint64_t repeat_read_until(uint32_t offset) override;

  // One SCL period in board cycles, or 0 while the clock register leaves SCL stopped.
  uint64_t bit_cycles() const;

 private:
  enum class Activity { none, start, address, transmit, receive, stop };

  uint64_t compute_bit_cycles() const;
  // One SCL period with what it was worked out from.
  struct BitTime {
    uint32_t clock_register = 0, clock_configuration = 0;
    ClockSource clock_source = ClockSource::hsi;
    uint64_t cycles = 0;
    bool known = false;
    bool same_inputs(const BitTime& o) const {
      return clock_register == o.clock_register && clock_configuration == o.clock_configuration &&
             clock_source == o.clock_source;
    }
  };
  mutable BitTime bit_time_;

  uint32_t read_clocked(uint32_t offset, unsigned size) override;
  void write_clocked(uint32_t offset, uint32_t value, unsigned size) override;
  bool enabled() const;
  bool busy() const;
  uint64_t next_step() const;
  void catch_up();
  bool begin(Activity activity, uint64_t at);
  void finish(Activity done, uint64_t at);
  void proceed(uint64_t at);
  void sample_received_byte();
  void reset_transfer();
  uint32_t read_status1();
  uint32_t read_status2();
  uint32_t read_data();
  void write_control1(uint32_t before);
  void write_data(uint8_t byte);
  void scl_hold_changed(bool held);

  VirtualClock& clock_;
  RccModel& rcc_;
  I2cBus& bus_;

  uint32_t flags_ = 0;  // STR1
  bool master_ = false;
  bool transmitter_ = false;
  bool data_phase_ = false;  // address flag cleared: bytes may move
  bool sb_armed_ = false;    // STR1 read while SBSEND was set
  bool addr_armed_ = false;  // STR1 read while ADDSEND was set
  uint8_t data_ = 0;         // DTR
  bool data_waiting_ = false;  // transmit: a byte in DTR for the shift register
  uint8_t shift_ = 0;
  bool shift_held_ = false;  // receive: a byte waits in the shift register for DTR
  bool nacked_ = false;      // receive: a byte was answered with a NACK; no more are clocked
  Activity activity_ = Activity::none;
  uint64_t activity_began_ = 0;
  uint64_t activity_end_ = 0;
  uint64_t ack_point_ = 0;
  bool byte_sampled_ = false;
  bool ack_at_start_ = false;
  bool stalled_ = false;       // a device holds SCL low
  uint64_t stalled_since_ = 0;
  uint64_t changes_ = 0;           // counts changes of state made by reads and by time
  bool last_read_changed_ = true;  // the last read changed the state by its own side effects
};

}  // namespace sim
