// The DMA controller (DMA1), seven channels. A peripheral asks its channel
// for one transfer with request(); an enabled channel with transfers left
// reads the source and writes the destination through the board's bus, at
// the sizes and with the address increments of its control register, and
// counts down; in circular mode it starts again from its base addresses
// after the last transfer. Flags per channel: global, transfer complete, half
// transfer, error. An access that nothing answers is a transfer error: the
// error flag is set and the channel disabled, as on the chip. The base
// addresses and the count can only be written while the channel is disabled.
// While its AHB clock is off the controller reads as zeros, ignores writes
// and transfers nothing.
#pragma once

#include <array>
#include <string>

#include "board/bus.h"
#include "board/rcc_model.h"
#include "board/register_model.h"

namespace sim {

class DmaModel : public RegisterModel {
 public:
  static constexpr int kChannels = 7;

  DmaModel(RccModel& rcc, Bus& bus);

  uint32_t read(uint32_t offset, unsigned size) override;
  std::optional<uint32_t> peek(uint32_t offset, unsigned size) override;
  void write(uint32_t offset, uint32_t value, unsigned size) override;

  // One transfer request from the peripheral served by `channel` (1..7).
  void request(int channel);

  uint32_t remaining(int channel) const { return state_[channel - 1].count; }
  // The last transfer error, or empty.
  const std::string& last_error() const { return last_error_; }

 private:
  struct Channel {
    uint32_t count = 0;
    uint32_t peripheral = 0;
    uint32_t memory = 0;
  };
  static constexpr uint32_t control(int ch) { return 0x08 + 0x14 * static_cast<uint32_t>(ch - 1); }
  void on_control_written(int ch, uint32_t before);
  void set_flags(int ch, uint32_t flags);

  RccModel& rcc_;
  Bus& bus_;
  std::array<Channel, kChannels> state_{};
  uint32_t flags_ = 0;
  std::string last_error_;
};

}  // namespace sim
