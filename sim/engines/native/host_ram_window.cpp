#include "engines/native/host_ram_window.h"

#include "memory_map.h"

namespace sim {

uint32_t HostRamWindow::place(volatile void* p, uint32_t size) {
  auto* bytes = static_cast<volatile unsigned char*>(p);
  for (const Placed& b : placed_) {
    if (b.bytes == bytes) return b.offset;
  }
  uint32_t offset = next_offset_;
  if (offset + size > SRAM_SIZE) throw BusError(SRAM_BASE + offset, true, "host RAM window is full");
  placed_.push_back(Placed{offset, size, bytes});
  next_offset_ = (offset + size + 3u) & ~3u;
  return offset;
}

volatile unsigned char* HostRamWindow::byte_at(uint32_t offset, unsigned size, bool is_write) {
  for (const Placed& b : placed_) {
    if (offset >= b.offset && offset + size <= b.offset + b.size) return b.bytes + (offset - b.offset);
  }
  throw BusError(SRAM_BASE + offset, is_write, "no firmware buffer at this RAM address");
}

uint32_t HostRamWindow::read(uint32_t offset, unsigned size) {
  volatile unsigned char* p = byte_at(offset, size, false);
  uint32_t v = 0;
  for (unsigned i = 0; i < size; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);  // little-endian as the chip
  return v;
}

void HostRamWindow::write(uint32_t offset, uint32_t value, unsigned size) {
  volatile unsigned char* p = byte_at(offset, size, true);
  for (unsigned i = 0; i < size; ++i) p[i] = static_cast<unsigned char>(value >> (8 * i));
}

}  // namespace sim
