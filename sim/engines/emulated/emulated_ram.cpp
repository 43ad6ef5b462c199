/*
 * Serves reads and writes of the emulated chip's RAM straight from the host array that the
 * constructor maps into the core.
 */
#include "engines/emulated/emulated_ram.h"

#include <bit>

#include "engines/emulated/unicorn_core.h"

namespace sim {

static_assert(std::endian::native == std::endian::little, "the chip is little-endian; its bytes are copied as they are");

EmulatedRam::EmulatedRam(UnicornCore& core, uint32_t base) : base_(base) {
  core.map_host_memory(base, kBytes, UC_PROT_ALL, bytes_, "mapping the RAM");
}

uint32_t EmulatedRam::read(uint32_t offset, unsigned size) {
  const uint8_t* p = at(base_ + offset, size);
  // An access that crosses the end fails too: at offset 4094 only 2 bytes remain, so a 4-byte read
  // throws.
  if (p == nullptr) throw BusError(base_ + offset, false, "outside the emulated RAM");
  uint32_t value = 0;
  std::memcpy(&value, p, size);
  return value;
}

void EmulatedRam::write(uint32_t offset, uint32_t value, unsigned size) {
  uint8_t* p = at(base_ + offset, size);
  if (p == nullptr) throw BusError(base_ + offset, true, "outside the emulated RAM");
  std::memcpy(p, &value, size);
}

}  // namespace sim
