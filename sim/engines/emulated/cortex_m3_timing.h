// Cycle costs of Thumb-2 code on the Cortex-M3, from the "Processor
// instruction timings" table of the Cortex-M3 Technical Reference Manual
// (ARM DDI 0337, chapter "Instruction Timing", with its notes on load and
// store pipelining). The emulated engine charges these per translated block;
// each instruction's own cost comes from the decoder (thumb_decoder.h), the
// rules that depend on the instructions before it are applied here.
//
// The table, as applied here (P is the pipeline refill after a taken branch,
// taken as 2 cycles; N is the number of registers moved):
//
//   data processing, shifts, moves, compares, extends, bit fields    1
//   MUL 1; MLA, MLS 2; UMULL, SMULL 4 (3..5); UMLAL, SMLAL 5 (4..7)
//   UDIV, SDIV 7 (2..12: the core stops early from the operands, which a
//   table cannot know; 7 is the middle of the range)
//   LDR, LDRB, LDRH, LDRSB, LDRSH, LDREX, STREX                      2
//   STR, STRB, STRH with an immediate offset                         1
//     (the store's data phase runs alongside the next instruction)
//   STR, STRB, STRH with a register offset                           2
//   a single load or store right after a single load, whose base is
//   not the register that load wrote                                 1 less
//   LDRD, STRD 3; LDM, STM, PUSH, POP 1+N
//   B, BL, BX, BLX, CBZ, CBNZ, B<cond> 1, +P when taken; TBB, TBH 2, +P
//   POP {..pc}, LDM {..pc}, LDR pc, MOV pc, ADD pc: their cost, +P
//   IT 0 after a 16-bit instruction (folded), 1 otherwise
//   MSR 2; MRS, CPS, hints 1; DSB, DMB, ISB 3 (1 + barrier)
//
// Approximations: a conditional instruction in an IT block costs the same
// whether or not its condition passes; the refill is always 2; flash wait
// states are none (the GD32F1x0 runs code from flash without wait states).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engines/emulated/thumb_decoder.h"

namespace sim {

inline constexpr uint32_t kBranchRefillCycles = 2;

// A data access of a block that may reach the bus: when it happens (cycles
// from the block's start to the instruction making it) and which instruction
// makes it (bytes from the block's start).
struct BlockAccess {
  uint16_t at_cycle;
  uint16_t instruction_offset;
};

// The timing of one translated block: its cycles without the refill of the
// branch it may end in (add kBranchRefillCycles when that branch is taken:
// always for an unconditional one, a conditional one when the core does not
// go on after it), and its data accesses that may reach the bus, in program order.
struct BlockTiming {
  uint32_t cycles = 0;
  uint32_t instructions = 0;
  bool ends_in_branch = false;
  bool ends_in_conditional_branch = false;
  bool writes_sp = false;
  std::vector<BlockAccess> accesses;
};

// `code` holds the block's `size` bytes.
BlockTiming time_block(const uint8_t* code, size_t size);

// Cycles from the block's start to the instruction at `offset` bytes into it.
uint32_t cycles_before(const uint8_t* code, size_t offset);

}  // namespace sim
