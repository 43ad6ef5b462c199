// Block timing: each translated block charged its cycles on the board's
// clock, and the fast paths chosen at a block's start.
#include "engines/emulated/emulated_engine.h"

#include <utility>

#include "engines/emulated/emulated_chip_map.h"
#include "engines/emulated/cortex_m3_timing.h"

namespace sim {

using namespace emulated_chip;

void EmulatedEngine::on_block(uc_engine*, uint64_t address, uint32_t size, void* self) {
  auto* engine = static_cast<EmulatedEngine*>(self);
  try {
    engine->enter_block(static_cast<uint32_t>(address), size);
  } catch (...) {
    engine->stop(std::current_exception());
  }
}

// The core is about to run the block at `address`: the block before it has
// run to its end, so its cycles are due now.
void EmulatedEngine::enter_block(uint32_t address, uint32_t size) {
  const VirtualClock& clock = board_.clock;
  if (block_running_) {
    block_running_ = false;
    charge_whole_block(address);
    check_sp_ = check_sp_ || block_.writes_sp;
  }
  if (stopping_) {
    // The block will not run. A PC written in a hook (a skipped delay) makes
    // Unicorn go on and forget a stop asked for with it: ask again.
    if (!resume_at_) resume_at_ = address;
    uc_emu_stop(core_.handle());
    return;
  }
  if (check_sp_) {
    check_sp_ = false;
    stack_.see_sp(core_.reg(UC_ARM_REG_SP), address, clock.now());
  }
  if (clock.now() >= stop_at_) {
    resume_at_ = address;
    stop(nullptr);
    return;
  }
  if (std::exchange(cut_at_, std::nullopt) == address && address + size == block_.fallthrough()) {
    // The rest of a block stopped inside: timed as the one block it is.
    block_running_ = true;
    return;
  }

  if (skip_delays_ && instruction_hook_ == 0 && address == delay_loop_->start && !delay_suppressed_ &&
      !hooked(delay_loop_->start, delay_loop_->end - delay_loop_->start)) {
    // The skipped passes are charged; the core runs the last one.
    skip_delay();
  }
  delay_suppressed_ = false;
  // Back to an earlier block from a block the stepper runs, after an access
  // to the bus: a loop that polls a register (or clocks bits out on pins).
  if (step_polls_ && instruction_hook_ == 0 && block_.steppable && address < block_.start && bus_accesses_ != bus_accesses_at_loop_) {
    bus_accesses_at_loop_ = bus_accesses_;
    const BlockCost* known = costs_.known(address);
    if (known != nullptr && known->steppable && known->size == size && worth_stepping(address) && step_blocks(address))
      return;
  }
  if (const BlockCost* known = costs_.decoded(address, size)) {
    block_ = *known;
  } else {
    const uint8_t* code = nullptr;
    if (costs_.flash_code(address) == nullptr) {
      outside_code_.resize(size);
      if (!core_.read(address, outside_code_.data(), size)) outside_code_.assign(size, 0);
      code = outside_code_.data();
    }
    block_ = costs_.lookup(address, size, code);
  }
  block_start_ = clock.now();
  accesses_in_block_ = 0;
  block_running_ = true;
}

// Charges the block entered last: to its end when the core went on at
// `next_pc` (with the refill when that is a taken branch), or up to the
// instruction at `up_to_offset` when it stopped there.
void EmulatedEngine::charge_block(uint32_t next_pc, std::optional<uint32_t> up_to_offset) {
  if (!up_to_offset) {
    charge_whole_block(next_pc);
    return;
  }
  const uint8_t* code = costs_.flash_code(block_.start);
  if (code == nullptr) code = outside_code_.data();
  ++counters_.blocks;
  counters_.instructions += block_.instructions;
  uint64_t end = block_start_ + cycles_before(code, *up_to_offset);
  if (end > board_.clock.now()) board_.clock.advance_to(end);
}

}  // namespace sim
