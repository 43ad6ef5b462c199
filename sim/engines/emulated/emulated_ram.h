// The chip's RAM when the exact image runs on the emulated core: host memory
// that the core uses as its RAM, so that a peripheral writing memory (the
// DMA) and the engine reach the same bytes the core reads without going
// through the emulator. (A write from outside the core does not make the
// core translate code in RAM again; the firmware runs no code from RAM.)
#pragma once

#include <cstdint>
#include <cstring>

#include "board/bus.h"

namespace sim {

class UnicornCore;

class EmulatedRam : public BusDevice {
 public:
  static constexpr uint32_t kBytes = 4096;

  // Maps the memory into the core at `base`.
  EmulatedRam(UnicornCore& core, uint32_t base);
  const char* name() const override { return "RAM (emulated chip)"; }
  uint32_t read(uint32_t offset, unsigned size) override;
  void write(uint32_t offset, uint32_t value, unsigned size) override;
  std::optional<uint32_t> peek(uint32_t offset, unsigned size) override { return read(offset, size); }

  uint32_t base() const { return base_; }
  // The bytes at `address` (the core's view), when all `size` of them are in the RAM.
  uint8_t* at(uint32_t address, uint32_t size) {
    return address - base_ <= kBytes && size <= kBytes - (address - base_) ? bytes_ + (address - base_) : nullptr;
  }
  const uint8_t* at(uint32_t address, uint32_t size) const { return const_cast<EmulatedRam*>(this)->at(address, size); }

 private:
  uint32_t base_;
  alignas(4096) uint8_t bytes_[kBytes] = {};
};

}  // namespace sim
