// The cost of every translated block, decoded once and kept by the block's
// start address in a flat table over the flash, so the block hook only looks
// it up. Code elsewhere (RAM) is decoded each time it is entered.
#pragma once

#include <cstdint>
#include <vector>

#include "engines/emulated/cortex_m3_timing.h"
#include "engines/emulated/thumb_stepper.h"

namespace sim {

struct BlockCost {
  uint32_t start = 0;
  uint32_t size = 0;
  uint32_t cycles = 0;  // without the refill of a taken branch at its end
  uint32_t instructions = 0;
  bool ends_in_branch = false;
  bool ends_in_conditional_branch = false;
  bool writes_sp = false;
  bool in_flash = false;
  bool steppable = false;  // the engine may run it on the host (thumb_stepper.h)
  uint32_t stepper_block = 0;  // into BlockCosts' decoded blocks, when steppable
  uint32_t first_access = 0;  // into BlockCosts' access tables
  uint32_t accesses = 0;

  uint32_t fallthrough() const { return start + size; }
  // Its cycles when the core goes on at `next`.
  uint32_t cycles_to(uint32_t next) const {
    bool taken = ends_in_branch && (!ends_in_conditional_branch || next != fallthrough());
    return cycles + (taken ? kBranchRefillCycles : 0);
  }
};

class BlockCosts {
 public:
  // `flash` holds the code from `flash_base` on; it must outlive this table.
  BlockCosts(const std::vector<uint8_t>& flash, uint32_t flash_base);

  // The cost of the block of `size` bytes at `start`; `code` gives its bytes
  // when it lies outside the flash. The reference is valid until the next lookup.
  const BlockCost& lookup(uint32_t start, uint32_t size, const uint8_t* code = nullptr);

  // The block of `size` bytes at `start` in the flash when it has been
  // decoded with that size, or nullptr: the block hook's quick look.
  const BlockCost* decoded(uint32_t start, uint32_t size) const {
    uint32_t offset = start - flash_base_;
    if (offset >= flash_.size()) return nullptr;
    const BlockCost& b = blocks_[by_halfword_[offset / 2]];  // blocks_[0] for none: it is never in the flash
    return b.in_flash && b.start == start && b.size == size ? &b : nullptr;
  }

  // The `index`-th access of the block that may reach the bus (the last one
  // when there are fewer); the block must have at least one.
  const BlockAccess& access(const BlockCost& block, uint32_t index) const {
    const std::vector<BlockAccess>& table = block.in_flash ? accesses_ : outside_accesses_;
    return table[block.first_access + (index < block.accesses ? index : block.accesses - 1)];
  }

  // The block starting at `start` in the flash as the core last translated it, or nullptr.
  const BlockCost* known(uint32_t start) const {
    uint32_t offset = start - flash_base_;
    if (offset >= flash_.size() || by_halfword_[offset / 2] == 0) return nullptr;
    return &blocks_[by_halfword_[offset / 2]];
  }

  // The block decoded for the stepper; `block` must be steppable.
  const ThumbBlock& stepper_block(const BlockCost& block) const { return stepper_blocks_[block.stepper_block]; }
  // The code at `start` has changed: its block is decoded anew when next entered.
  void forget(uint32_t start);

  // The code bytes at `address` in the flash, or nullptr.
  const uint8_t* flash_code(uint32_t address) const;

 private:
  BlockCost decode(uint32_t start, uint32_t size, const uint8_t* code, std::vector<BlockAccess>& into);

  const std::vector<uint8_t>& flash_;
  uint32_t flash_base_;
  // Index into blocks_, 0 = not decoded yet; a start gets at most one, so
  // 16 bits hold them for a flash of up to 128 KiB (and keep the table small
  // in the host's caches, which the block hook reads for every block).
  std::vector<uint16_t> by_halfword_;
  std::vector<BlockCost> blocks_;      // blocks_[0]: the last block outside the flash
  std::vector<BlockAccess> accesses_;
  std::vector<BlockAccess> outside_accesses_;
  std::vector<ThumbBlock> stepper_blocks_;
};

}  // namespace sim
