// The chip's RAM as the board's bus sees it when the firmware runs on the
// host: buffers that the firmware hands to a peripheral (the DMA target) are
// given bus addresses in the RAM range and reached through them.
#pragma once

#include <cstdint>
#include <vector>

#include "board/bus.h"

namespace sim {

class HostRamWindow : public BusDevice {
 public:
  const char* name() const override { return "RAM (host buffers)"; }
  uint32_t read(uint32_t offset, unsigned size) override;
  void write(uint32_t offset, uint32_t value, unsigned size) override;

  // The offset in the window at which `p` now appears; the same buffer keeps its offset.
  uint32_t place(volatile void* p, uint32_t size);

 private:
  struct Placed {
    uint32_t offset;
    uint32_t size;
    volatile unsigned char* bytes;
  };
  volatile unsigned char* byte_at(uint32_t offset, unsigned size, bool is_write);
  std::vector<Placed> placed_;
  uint32_t next_offset_ = 0;
};

}  // namespace sim
