#include "engines/emulated/emulated_ram.h"

#include <bit>

#include "engines/emulated/unicorn_core.h"

namespace sim {

static_assert(std::endian::native == std::endian::little, "the chip is little-endian; its bytes are copied as they are");

uint32_t EmulatedRam::read(uint32_t offset, unsigned size) {
  uint32_t value = 0;
  if (!core_.read(base_ + offset, &value, size)) throw BusError(base_ + offset, false, "outside the emulated RAM");
  return value;
}

void EmulatedRam::write(uint32_t offset, uint32_t value, unsigned size) {
  if (!core_.write(base_ + offset, &value, size)) throw BusError(base_ + offset, true, "outside the emulated RAM");
}

}  // namespace sim
