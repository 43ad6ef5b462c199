#include "engines/native/native_port.h"

#include "memory_map.h"

namespace sim {

NativePort::NativePort(Board& board) : board_(board), reads_(board.bus, board.clock) {
  board_.bus.map(SRAM_BASE, SRAM_SIZE, ram_);
  host_port_attach(this);
}

NativePort::~NativePort() {
  if (host_port_attached() == this) host_port_attach(nullptr);
}

uint32_t NativePort::read(uint32_t address) {
  board_.clock.advance(kAccessCycles);
  return reads_.read(address, 4);
}

void NativePort::write(uint32_t address, uint32_t value) {
  board_.clock.advance(kAccessCycles);
  board_.bus.write(address, value, 4);
}

void NativePort::busy_wait(uint32_t units) { board_.clock.advance(static_cast<uint64_t>(units) * kCyclesPerDelayUnit); }

uint32_t NativePort::ram_address(volatile void* p, uint32_t size) { return SRAM_BASE + ram_.place(p, size); }

}  // namespace sim
