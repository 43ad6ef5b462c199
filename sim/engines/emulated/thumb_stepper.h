// A small Thumb-2 interpreter for the blocks of the firmware's poll loops.
//
// A poll loop (an I2C wait: read the status registers, test, count, branch
// back) spends most of its host time in the emulator's per-block and
// per-access overhead, not in its few instructions. The engine runs such
// blocks here instead, instruction by instruction, with the same registers,
// flags, memory and bus accesses the core would make, and hands the core
// back where they leave it. Instructions come from the engine's one decoder
// (thumb_decoder.h). Only a small set of instructions is known (moves,
// additions, compares, logic and shifts, loads and stores with an immediate
// or a register offset, literal loads, IT, branches, BL and BX LR); a block with anything else, or one
// that moves the stack pointer, is left to the emulator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "engines/emulated/thumb_decoder.h"

namespace sim {

struct ThumbState {
  uint32_t r[16] = {};  // r[13] SP, r[14] LR, r[15] unused (the PC is passed apart)
  bool n = false, z = false, c = false, v = false;
  uint8_t itstate = 0;  // the IT bits as the architecture keeps them (0: outside an IT block)
};

// Where the interpreted code's data accesses go. False: nothing answers
// there (the emulator would fault): the block is abandoned.
class ThumbMemory {
 public:
  virtual ~ThumbMemory() = default;
  virtual bool load(uint32_t address, unsigned size, uint32_t& value) = 0;
  virtual bool store(uint32_t address, uint32_t value, unsigned size) = 0;
};

// Sees every instruction the stepper executes, with the state before it
// (which is the state after the one before).
class ThumbObserver {
 public:
  virtual ~ThumbObserver() = default;
  virtual void before(const ThumbInstruction& insn, uint32_t pc, const ThumbState& state) = 0;
};

// The value of a 32-bit instruction's modified immediate (ThumbExpandImm).
uint32_t thumb_expanded_immediate(uint32_t imm12);

// A block decoded once for the stepper.
class ThumbBlock {
 public:
  // The block of `size` bytes at `address`, when every instruction is one
  // the stepper runs, none writes SP or the PC other than the last (a
  // branch), and no IT block runs past its end; nullopt otherwise.
  static std::optional<ThumbBlock> decode(const uint8_t* code, uint32_t address, size_t size);

  // Runs the block on `state`. False when a data access found nothing (the
  // state is then partly updated); otherwise `next_pc` is where the core goes on.
  bool run(ThumbState& state, ThumbMemory& memory, uint32_t& next_pc, ThumbObserver* observer = nullptr) const;

 private:
  uint32_t address_ = 0;
  std::vector<ThumbInstruction> insns_;
};

// Whether the block of `size` bytes is one ThumbBlock::decode takes.
inline bool thumb_steppable(const uint8_t* code, size_t size) { return ThumbBlock::decode(code, 0, size).has_value(); }

}  // namespace sim
