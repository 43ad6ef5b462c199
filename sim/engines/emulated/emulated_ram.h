// The chip's RAM as the board's bus sees it when the exact image runs on the
// emulated core: a peripheral that writes memory (the DMA) reaches the same
// bytes the core reads.
#pragma once

#include "board/bus.h"

namespace sim {

class UnicornCore;

class EmulatedRam : public BusDevice {
 public:
  EmulatedRam(UnicornCore& core, uint32_t base) : core_(core), base_(base) {}
  const char* name() const override { return "RAM (emulated chip)"; }
  uint32_t read(uint32_t offset, unsigned size) override;
  void write(uint32_t offset, uint32_t value, unsigned size) override;

 private:
  UnicornCore& core_;
  uint32_t base_;
};

}  // namespace sim
