#include "engines/native/native_port.h"

#include "engines/native/access_costs.h"
#include "memory_map.h"

namespace sim {

NativePort::NativePort(Board& board, Charging charging)
    : board_(board), reads_(board.bus, board.clock), charging_(charging), previous_(host_port_attached()) {
  board_.bus.map(SRAM_BASE, SRAM_SIZE, ram_);
  host_port_attach(this);
}

NativePort::~NativePort() {
  if (host_port_attached() == this) host_port_attach(previous_);
}

const NativePort::Costs& NativePort::look_up_costs(uint32_t address) {
  Costs& c = costs_[cost_slot(address)];
  c = Costs{address | (uint64_t{1} << 32), access_costs::read_cycles(address), access_costs::write_cycles(address)};
  return c;
}

uint32_t NativePort::read_through(uint32_t address) {
  if (charging_ == Charging::flat) {
    board_.clock.advance(kFlatAccessCycles);
    return reads_.read(address, 4);
  }
  // The access happens now; then its cost passes, as on the chip the
  // instructions up to the next access run after it.
  // RepeatedReads::read_through answers from a kept read too, as read would.
  const uint32_t value = reads_.read_through(address, 4);
  const uint64_t cycles = costs_of(address).read;
  kept_costs_[RepeatedReads::slot_of(address)] = KeptCost{address | (uint64_t{1} << 32), cycles};
  board_.clock.advance(cycles);
  return value;
}

void NativePort::write(uint32_t address, uint32_t value) {
  if (charging_ == Charging::flat) {
    board_.clock.advance(kFlatAccessCycles);
    board_.bus.write(address, value, 4);
    return;
  }
  board_.bus.write(address, value, 4);
  board_.clock.advance(costs_of(address).write);
}

bool NativePort::busy_wait(uint32_t units) {
  board_.clock.advance(static_cast<uint64_t>(units) * kCyclesPerDelayUnit);
  return skip_delays_;
}

uint32_t NativePort::ram_address(volatile void* p, uint32_t size) { return SRAM_BASE + ram_.place(p, size); }

}  // namespace sim
