// The firmware's busy wait fast-forwarded (delay_loop.h).
#include "engines/emulated/emulated_engine.h"

#include <cstring>

#include "engines/emulated/emulated_chip_map.h"

namespace sim {

using namespace emulated_chip;

// The core is at the start of the delay loop (in the block hook, its block
// not run yet): skip the passes that begin before the run's end but the last
// of them, and let the core run that one from the counter it would find. It
// leaves the registers, the flags and the PC as all the passes would, and the
// core goes on in its translated code (a PC written in a hook would make it
// leave that code and look its way back in). When the counter is not in RAM
// the core runs the pass, and faults as it would.
void EmulatedEngine::skip_delay() {
  const DelayLoop& loop = *delay_loop_;
  uint32_t sp = core_.reg(UC_ARM_REG_SP);
  uint8_t* slot = ram_.at(sp + loop.slot, 4);
  if (slot == nullptr) {
    delay_suppressed_ = true;
    return;
  }
  uint32_t counter = 0;
  std::memcpy(&counter, slot, 4);
  DelayPasses p = delay_passes(loop, counter, stop_at_ - board_.clock.now());
  const uint64_t skipped = p.passes - 1;
  if (skipped == 0) return;
  const uint32_t left = counter - static_cast<uint32_t>(skipped);
  std::memcpy(slot, &left, 4);
  counters_.delay_passes_skipped += skipped;
  counters_.delay_cycles_skipped += skipped * loop.pass_cycles;
  counters_.blocks += skipped;
  counters_.instructions += skipped * 5;
  board_.clock.advance(skipped * loop.pass_cycles);
}

}  // namespace sim
