// Read-modify-write helpers shared by the peripheral operations.
#pragma once

#include "reg.h"
#include "types.h"

// Sets `bits` when `state` is ENABLE, clears them otherwise.
inline void reg_enable_bits(Reg32& reg, uint32_t bits, TypeState state) {
  if (state != DISABLE) {
    reg |= bits;
  } else {
    reg &= ~bits;
  }
}

// Clears `clear`, then sets `set`, in one write.
inline void reg_modify(Reg32& reg, uint32_t clear, uint32_t set) {
  uint32_t v = reg;
  reg = (v & ~clear) | set;
}

// Writes `value` into the field of `width_mask` at `shift`.
inline void reg_set_field(Reg32& reg, uint32_t shift, uint32_t width_mask, uint32_t value) {
  reg_modify(reg, width_mask << shift, (value & width_mask) << shift);
}
