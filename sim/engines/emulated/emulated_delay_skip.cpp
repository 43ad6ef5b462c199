// The firmware's busy wait fast-forwarded (delay_loop.h).
#include "engines/emulated/emulated_engine.h"

#include <cstring>

#include "engines/emulated/emulated_chip_map.h"

namespace sim {

using namespace emulated_chip;

// The core is at the start of the delay loop (in the block hook, its block
// not run yet): skip the passes that begin before the run's end, and move
// the core to where they leave it (a PC written in a hook makes Unicorn
// drop the block and go on there). False when the counter is not in RAM:
// the core runs the pass then, and faults as it would.
bool EmulatedEngine::skip_delay() {
  const DelayLoop& loop = *delay_loop_;
  uint32_t sp = core_.reg(UC_ARM_REG_SP);
  uint8_t* slot = ram_.at(sp + loop.slot, 4);
  if (slot == nullptr) {
    delay_suppressed_ = true;
    return false;
  }
  uint32_t counter = 0;
  std::memcpy(&counter, slot, 4);
  DelayPasses p = delay_passes(loop, counter, stop_at_ - board_.clock.now());
  std::memcpy(slot, &p.counter, 4);
  core_.set_reg(UC_ARM_REG_R0 + loop.loaded, p.loaded);
  core_.set_reg(UC_ARM_REG_R0 + loop.decremented, p.decremented);
  core_.set_reg(UC_ARM_REG_XPSR, (core_.reg(UC_ARM_REG_XPSR) & ~kFlagsMask) | p.flags);
  core_.set_reg(UC_ARM_REG_PC, (p.finished ? loop.end : loop.start) | 1u);
  counters_.delay_passes_skipped += p.passes;
  counters_.delay_cycles_skipped += p.cycles;
  counters_.blocks += p.passes;
  counters_.instructions += p.passes * 5;
  board_.clock.advance(p.cycles);
  return true;
}

}  // namespace sim
