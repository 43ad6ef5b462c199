// Register type of the peripheral layer.
//
// A register block is a struct of `Reg32` members laid out as the chip lays
// out the peripheral, and a block is reached through `PERIPH(Type, base)`.
// On the chip a register is a volatile word at its address. On the host the
// same member is a small proxy that remembers the register's chip address and
// forwards every read and write to the board through `host_port`, so the
// drivers above run unchanged in both places.
//
// This is the only header that tells the chip and the host apart.
#pragma once

#include <stdint.h>

#if defined(GD32_HOST)

#include <string.h>

#include "host_port.h"

class Reg32 {
 public:
  operator uint32_t() const { return host_port_read(addr_); }  // NOLINT(google-explicit-constructor)
  Reg32& operator=(uint32_t v) {
    host_port_write(addr_, v);
    return *this;
  }
  // Copying one register into another is written out as a read and a write.
  Reg32& operator=(const Reg32&) = delete;
  // Construction and copy construction stay: they set up a block's address words (below).
  // cppcheck-suppress uninitMemberVar ; host_register_block sets the addresses of a whole block at once
  Reg32() = default;
  Reg32(const Reg32&) = default;
  Reg32& operator|=(uint32_t v) { return *this = (static_cast<uint32_t>(*this) | v); }
  Reg32& operator&=(uint32_t v) { return *this = (static_cast<uint32_t>(*this) & v); }
  Reg32& operator^=(uint32_t v) { return *this = (static_cast<uint32_t>(*this) ^ v); }

 private:
  uint32_t addr_;
};
static_assert(sizeof(Reg32) == 4, "a register proxy takes the room of a register");

// One block object per base address; its proxies carry their chip addresses.
// The block is trivially copyable, so its address words are set by copying.
template <class Block, uint32_t Base>
Block* host_register_block() {
  static Block block = [] {
    Block b;
    uint32_t addrs[sizeof(Block) / 4] = {};
    for (uint32_t i = 0; i < sizeof(Block) / 4; ++i) addrs[i] = Base + 4u * i;
    memcpy(static_cast<void*>(&b), addrs, sizeof b);
    return b;
  }();
  return &block;
}

#define PERIPH(Type, base) (host_register_block<Type, (base)>())

// A word of memory the firmware reads as plain memory (the calibration page).
inline uint32_t memory_read_word(uint32_t address) { return host_port_read(address); }
// A word the firmware stores at a memory address (programming a flash word).
inline void memory_write_word(uint32_t address, uint32_t value) { host_port_write(address, value); }
// The bus address of a RAM buffer that a peripheral (the DMA) writes into.
inline uint32_t memory_bus_address(volatile void* p, uint32_t size) { return host_port_ram_address(p, size); }
// Busy waits report their length so the board can charge their time; true
// when the board has, and the count-down need not run.
inline bool busy_wait_hook(uint32_t units) { return host_port_busy_wait(units); }

#else

typedef volatile uint32_t Reg32;

// NOLINTNEXTLINE(bugprone-macro-parentheses): Type names a type, which cannot stand in parentheses
#define PERIPH(Type, base) (reinterpret_cast<Type*>(base))

// NOLINTBEGIN(performance-no-int-to-ptr): a memory-mapped word is reached through its address
inline uint32_t memory_read_word(uint32_t address) { return *reinterpret_cast<volatile const uint32_t*>(address); }
inline void memory_write_word(uint32_t address, uint32_t value) { *reinterpret_cast<volatile uint32_t*>(address) = value; }
// NOLINTEND(performance-no-int-to-ptr)
inline uint32_t memory_bus_address(volatile void* p, uint32_t) { return reinterpret_cast<uintptr_t>(p); }
inline bool busy_wait_hook(uint32_t) { return false; }

#endif
