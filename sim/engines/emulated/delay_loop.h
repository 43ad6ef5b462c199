// The firmware's busy wait, `delay`, fast-forwarded on the emulated core.
//
// `delay` counts a volatile counter on the stack down to zero. Its loop
// touches nothing but that stack slot and a few registers, so the engine can
// skip any number of its passes at once: it charges the passes' cycles from
// the cost table and writes the counter they would have left, and the core
// runs the last pass from there, which leaves the registers, the flags and
// the PC as all of them would. The firmware cannot tell the difference, and
// a long wait costs no host time.
//
// The loop is found in the image's `delay` function by its exact shape
//     loop: ldr  rA, [sp, #slot]
//           subs rB, rA, #1
//           str  rB, [sp, #slot]
//           cmp  rA, #0
//           bne  loop
// and left alone (executed as it is) when the compiler made anything else.
#pragma once

#include <cstdint>
#include <optional>

namespace sim {

class ElfImage;

struct DelayLoop {
  uint32_t start = 0;        // the loop's first instruction
  uint32_t end = 0;          // the instruction after its branch
  uint32_t slot = 0;         // the counter's offset from SP
  int loaded = 0;            // rA: the counter as loaded
  int decremented = 0;       // rB: the counter less one
  uint32_t pass_cycles = 0;  // a pass that branches back
  uint32_t last_pass_cycles = 0;
};

std::optional<DelayLoop> find_delay_loop(const ElfImage& image);

// What `passes` passes of the loop leave behind, entered with `counter` in
// the slot (the loop makes counter + 1 passes in all).
struct DelayPasses {
  uint64_t passes = 0;
  uint64_t cycles = 0;         // from the loop's start to where the core goes on
  bool finished = false;       // the loop is left (else the core is back at its start)
  uint32_t counter = 0;        // the slot afterwards
  uint32_t loaded = 0;
  uint32_t decremented = 0;
  uint32_t flags = 0;          // N Z C V of `cmp rA, #0`, in their xPSR bits
};

// The passes that start before `budget` cycles from now have run out (at least one).
DelayPasses delay_passes(const DelayLoop& loop, uint32_t counter, uint64_t budget);

}  // namespace sim
