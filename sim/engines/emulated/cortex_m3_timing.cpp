#include "engines/emulated/cortex_m3_timing.h"

#include <bit>

namespace sim {

namespace {

// Walks a block instruction by instruction, applying the rules that depend
// on the instructions before (load pipelining, IT folding, IT blocks).
class BlockWalker {
 public:
  explicit BlockWalker(const uint8_t* code) : code_(code) {}

  // Decodes the instruction at `offset` and returns its cost in this place.
  uint32_t step(size_t offset, ThumbInstruction& out) {
    uint16_t first = static_cast<uint16_t>(code_[offset] | (code_[offset + 1] << 8));
    uint16_t second = 0;
    if (is_wide_thumb(first)) second = static_cast<uint16_t>(code_[offset + 2] | (code_[offset + 3] << 8));
    out = decode_thumb(first, second);
    uint32_t cycles = out.cycles;
    if (it_remaining_ > 0) {
      --it_remaining_;
      out.conditional = true;
    }
    if (out.it) {
      cycles = previous_length_ == 2 ? 0 : 1;
      // The mask's lowest set bit ends the block: 1 to 4 instructions follow.
      it_remaining_ = 4 - std::countr_zero(static_cast<unsigned>(first & 0xF));
    }
    if (previous_single_load_ && out.single_transfer && out.base != previous_loaded_ && cycles > 1) --cycles;
    previous_single_load_ = out.single_load;
    previous_loaded_ = out.loaded;
    previous_length_ = out.length;
    return cycles;
  }

 private:
  const uint8_t* code_;
  int it_remaining_ = 0;
  bool previous_single_load_ = false;
  int8_t previous_loaded_ = -1;
  uint8_t previous_length_ = 0;
};

}  // namespace

BlockTiming time_block(const uint8_t* code, size_t size) {
  BlockTiming t;
  BlockWalker walker(code);
  ThumbInstruction insn;
  for (size_t offset = 0; offset + 2 <= size;) {
    uint32_t cycles = walker.step(offset, insn);
    if (offset + insn.length > size) break;
    for (unsigned a = 0; a < insn.bus_accesses; ++a)
      t.accesses.push_back(BlockAccess{static_cast<uint16_t>(t.cycles + a), static_cast<uint16_t>(offset)});
    t.cycles += cycles;
    t.writes_sp = t.writes_sp || insn.writes_sp;
    t.ends_in_branch = insn.branch;
    t.ends_in_conditional_branch = insn.branch && insn.conditional;
    ++t.instructions;
    offset += insn.length;
  }
  return t;
}

uint32_t cycles_before(const uint8_t* code, size_t offset) {
  BlockWalker walker(code);
  ThumbInstruction insn;
  uint32_t cycles = 0;
  for (size_t at = 0; at < offset; at += insn.length) cycles += walker.step(at, insn);
  return cycles;
}

}  // namespace sim
