#include "engines/emulated/block_costs.h"

#include <cstdint>
#include <stdexcept>

namespace sim {

BlockCosts::BlockCosts(const std::vector<uint8_t>& flash, uint32_t flash_base)
    : flash_(flash), flash_base_(flash_base), by_halfword_(flash.size() / 2, 0), blocks_(1) {
  if (flash.size() / 2 >= UINT16_MAX) throw std::length_error("block costs: a flash of more than 128 KiB");
}

const uint8_t* BlockCosts::flash_code(uint32_t address) const {
  uint32_t offset = address - flash_base_;
  return offset < flash_.size() ? flash_.data() + offset : nullptr;
}

BlockCost BlockCosts::decode(uint32_t start, uint32_t size, const uint8_t* code, std::vector<BlockAccess>& into) {
  BlockTiming t = time_block(code, size);
  BlockCost b;
  b.start = start;
  b.size = size;
  b.cycles = t.cycles;
  b.instructions = t.instructions;
  b.ends_in_branch = t.ends_in_branch;
  b.ends_in_conditional_branch = t.ends_in_conditional_branch;
  b.writes_sp = t.writes_sp;
  b.first_access = static_cast<uint32_t>(into.size());
  b.accesses = static_cast<uint32_t>(t.accesses.size());
  into.insert(into.end(), t.accesses.begin(), t.accesses.end());
  return b;
}

const BlockCost& BlockCosts::lookup(uint32_t start, uint32_t size, const uint8_t* code) {
  uint32_t offset = start - flash_base_;
  if (offset >= flash_.size() || size > flash_.size() - offset) {
    outside_accesses_.clear();
    blocks_[0] = decode(start, size, code, outside_accesses_);
    return blocks_[0];
  }
  uint16_t& index = by_halfword_[offset / 2];
  if (index != 0 && blocks_[index].size == size) return blocks_[index];
  // New, or the same start translated with another length: decode (again).
  BlockCost b = decode(start, size, flash_.data() + offset, accesses_);
  b.in_flash = true;
  if (std::optional<ThumbBlock> stepped = ThumbBlock::decode(flash_.data() + offset, start, size)) {
    b.steppable = true;
    b.stepper_block = static_cast<uint32_t>(stepper_blocks_.size());
    stepper_blocks_.push_back(std::move(*stepped));
  }
  if (index == 0) {
    index = static_cast<uint16_t>(blocks_.size());
    blocks_.push_back(b);
  } else {
    blocks_[index] = b;
  }
  return blocks_[index];
}

void BlockCosts::forget(uint32_t start) {
  uint32_t offset = start - flash_base_;
  if (offset < flash_.size()) by_halfword_[offset / 2] = 0;
  // No block that holds the changed code is run by the stepper from its old decoding.
  for (BlockCost& b : blocks_) {
    if (b.in_flash && start - b.start < b.size) b.steppable = false;
  }
}

}  // namespace sim
