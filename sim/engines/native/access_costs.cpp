#include "engines/native/access_costs.h"

#include <cstddef>
#include <iterator>

#include "memory_map.h"

namespace sim::access_costs {

namespace {

// Any register the table does not name: a load or store with its address formation.
constexpr uint64_t kDefault = 4;

struct Cost {
  uint32_t address;
  uint64_t read, write;  // 0: not measured that way, the default applies (a gap is never 0 cycles)
};

// The median gap after each access on the exact image;
// the comment names the loop the median comes from.
constexpr Cost kCosts[] = {
    {TIMER2_BASE + 0x38, 0, 142},      // CHCC2: a duty write of the idle path, the next one's conversion follows
    {TIMER2_BASE + 0x40, 0, 146},      // CHCC4: a duty write
    {I2C1_BASE + 0x00, 12, 26},        // CTLR1: start, stop, acknowledge; the stop wait
    {I2C1_BASE + 0x10, 25, 26},        // DTR: each byte of a burst
    {I2C1_BASE + 0x14, 2, 0},          // STR1: the event poll, STR2 follows
    {I2C1_BASE + 0x18, 29, 0},         // STR2: the event poll goes round
    {TIMER1_BASE + 0x34, 0, 733},      // CHCC1: the idle path's last duty write, the rest of the control step follows
    {TIMER1_BASE + 0x3C, 0, 146},      // CHCC3: a duty write
    {RCC_BASE + 0x00, 24, 0},          // CTLR: the oscillator and PLL waits of the clock set-up
    {GPIOA_BASE + 0x10, 2, 0},         // DIR: the transceiver's data bit, once per SPI clock
    {GPIOA_BASE + 0x18, 0, 1454},      // BOR: an LED, once per pass of the gyro calibration
    {GPIOA_BASE + 0x28, 0, 17},        // BCR: an LED
    {GPIOB_BASE + 0x18, 0, 2},         // BOR: SPI clock and data edges
    {GPIOB_BASE + 0x28, 0, 2},         // BCR: SPI clock and data edges
    {GPIOF_BASE + 0x18, 0, 28},        // BOR: an LED
    {GPIOF_BASE + 0x28, 0, 1442},      // BCR: an LED, once per pass of the gyro calibration
    {SYSTICK_BASE + 0x04, 1, 0},       // LOAD: the clock read, VAL follows
    {SYSTICK_BASE + 0x08, 55, 0},      // VAL: the pacing loop goes round (its delay charged apart)
};

// Looked up on every access: an open-addressed table by a hash of the
// address, built at compile time (the registers of the list above, each in
// the first free slot from its hash on).
constexpr size_t kSlots = 128;
static_assert(std::size(kCosts) < kSlots / 2, "room for short probes");

constexpr size_t slot_of(uint32_t address) { return ((address >> 2) ^ (address >> 9) ^ (address >> 20)) % kSlots; }

struct Slots {
  Cost slot[kSlots]{};  // address 0: free (no register lives there)
};

constexpr Slots build_slots() {
  Slots t;
  for (const Cost& c : kCosts) {
    size_t i = slot_of(c.address);
    while (t.slot[i].address != 0) i = (i + 1) % kSlots;
    t.slot[i] = c;
  }
  return t;
}

constexpr Slots kSlotTable = build_slots();

const Cost* find(uint32_t address) {
  for (size_t i = slot_of(address);; i = (i + 1) % kSlots) {
    const Cost& c = kSlotTable.slot[i];
    if (c.address == address) return &c;
    if (c.address == 0) return nullptr;
  }
}

}  // namespace

uint64_t read_cycles(uint32_t address) {
  const Cost* c = find(address);
  return (c && c->read) ? c->read : kDefault;
}

uint64_t write_cycles(uint32_t address) {
  const Cost* c = find(address);
  return (c && c->write) ? c->write : kDefault;
}

}  // namespace sim::access_costs
