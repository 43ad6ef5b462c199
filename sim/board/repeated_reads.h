// Polls answered from the reads a device promised to repeat
// (BusDevice::repeat_read_until): a read of the bus kept with its promise is
// given again, without asking the model, for as long as the board sees no
// write and no clock event and the clock stands before the promised cycle.
// The firmware sees the same values at the same times; a poll only costs
// less host time. Both engines read the bus through one of these.
#pragma once

#include <cstdint>
#include <optional>

#include "board/bus.h"
#include "board/virtual_clock.h"

namespace sim {

class RepeatedReads {
 public:
  RepeatedReads(Bus& bus, const VirtualClock& clock) : bus_(bus), clock_(clock) {}

  // Reads `size` bytes at `address` through the bus (its BusError passes
  // through), or gives a kept read that still holds. Inline: a poll spins on
  // it, and a kept read is answered in a few instructions.
  uint32_t read(uint32_t address, unsigned size) {
    uint32_t value;
    if (answer(address, size, value)) return value;
    return read_through(address, size);
  }

  // A kept read that still holds, into `value`; false when the bus must be asked.
  bool answer(uint32_t address, unsigned size, uint32_t& value) const {
    // Switched off nothing is kept (set_enabled), so no slot answers.
    if (bus_.writes() != writes_ || clock_.events_fired() != events_) return false;
    const Kept& slot = kept_[slot_of(address)];
    if (slot.address != address || slot.size != size || clock_.now() >= slot.until) return false;
    value = slot.value;
    return true;
  }

  // The read of `size` bytes at `address` kept, when one is and still holds
  // now: its value, given again until the cycle `until`.
  struct KeptRead {
    uint32_t value;
    uint64_t until;
  };
  std::optional<KeptRead> kept(uint32_t address, unsigned size) const;

  // A read that the kept ones do not answer: through the bus, kept when it promises.
  uint32_t read_through(uint32_t address, unsigned size);

  // Off: every read goes to the bus (on by default).
  void set_enabled(bool on) {
    enabled_ = on;
    if (!on) drop();
  }
  bool enabled() const { return enabled_; }

  // Where a read of `address` is kept: by word address.
  static constexpr uint32_t kSlots = 4;
  static constexpr uint32_t slot_of(uint32_t address) { return (address >> 2) % kSlots; }

 private:
  struct Kept {
    uint32_t address = 0;
    unsigned size = 0;
    uint32_t value = 0;
    uint64_t until = 0;  // 0: empty
  };
  // Whether what is kept still holds; when not, all of it is dropped.
  bool still_holds();
  void drop();

  Bus& bus_;
  const VirtualClock& clock_;
  Kept kept_[kSlots];
  uint64_t writes_ = 0;
  uint64_t events_ = 0;
  bool enabled_ = true;
};

}  // namespace sim
