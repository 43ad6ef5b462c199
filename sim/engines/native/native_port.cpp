#include "engines/native/native_port.h"

#include "engines/native/access_costs.h"
#include "memory_map.h"

namespace sim {

NativePort::NativePort(Board& board, Charging charging) : board_(board), charging_(charging) {
  board_.bus.map(SRAM_BASE, SRAM_SIZE, ram_);
  host_port_attach(this);
}

NativePort::~NativePort() {
  if (host_port_attached() == this) host_port_attach(nullptr);
}

// Whether the reads kept still hold; when not, they are dropped.
bool NativePort::repeats_hold() {
  if (board_.bus.writes() == repeats_writes_ && board_.clock.events_fired() == repeats_events_) return true;
  for (RepeatedRead& r : repeated_) r.until = 0;
  repeats_writes_ = board_.bus.writes();
  repeats_events_ = board_.clock.events_fired();
  return false;
}

uint32_t NativePort::read(uint32_t address) {
  if (charging_ == Charging::flat) {
    board_.clock.advance(kFlatAccessCycles);
    return read_now(address);
  }
  // The access happens now; then its cost passes, as on the chip the
  // instructions up to the next access run after it.
  const uint32_t value = read_now(address);
  board_.clock.advance(access_costs::read_cycles(address));
  return value;
}

uint32_t NativePort::read_now(uint32_t address) {
  const uint64_t now = board_.clock.now();
  if (!repeats_on_) return board_.bus.read(address, 4);
  RepeatedRead& slot = repeated_[(address >> 2) % kRepeatedReads];
  if (slot.address == address && now < slot.until && repeats_hold()) return slot.value;
  uint64_t until = 0;
  uint32_t value = board_.bus.read(address, 4, until);
  if (!repeats_hold() || until <= now) {
    // The read changed something, or promised nothing: nothing earlier holds either.
    for (RepeatedRead& r : repeated_) r.until = 0;
    if (until <= now) return value;
  }
  slot = RepeatedRead{address, value, until};
  return value;
}

void NativePort::write(uint32_t address, uint32_t value) {
  if (charging_ == Charging::flat) {
    board_.clock.advance(kFlatAccessCycles);
    board_.bus.write(address, value, 4);
    return;
  }
  board_.bus.write(address, value, 4);
  board_.clock.advance(access_costs::write_cycles(address));
}

bool NativePort::busy_wait(uint32_t units) {
  board_.clock.advance(static_cast<uint64_t>(units) * kCyclesPerDelayUnit);
  return skip_delays_;
}

uint32_t NativePort::ram_address(volatile void* p, uint32_t size) { return SRAM_BASE + ram_.place(p, size); }

}  // namespace sim
