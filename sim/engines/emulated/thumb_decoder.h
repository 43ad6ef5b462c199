// The Thumb-2 decoder of the emulated engine: one pass over an instruction's
// encoding gives what the cycle-cost table needs (its class, cycles, data
// accesses, whether it branches; cortex_m3_timing.h) and, for the forms the
// poll stepper runs (thumb_stepper.h), its operation and operands.
//
// Cycles follow the "Processor instruction timings" table of the Cortex-M3
// Technical Reference Manual (ARM DDI 0337, chapter "Instruction Timing"),
// before the rules that depend on the instructions around (load pipelining,
// IT folding), which cortex_m3_timing.cpp applies over a block.
#pragma once

#include <cstdint>

namespace sim {

// The numbers of the stack pointer, the link register and the PC in an
// instruction's register fields.
inline constexpr int kSp = 13, kLr = 14, kPc = 15;

// The operations the stepper runs; `unknown` for everything else.
enum class ThumbOperation : uint8_t {
  unknown,
  shift_imm,       // LSLS/LSRS/ASRS rd, rm, #imm
  add_sub_3,       // ADDS/SUBS rd, rn, rm or #imm3
  imm8,            // MOVS/CMP/ADDS/SUBS rd, #imm8
  data16,          // ANDS EORS LSLS LSRS ASRS ADCS SBCS RORS TST RSBS CMP CMN ORRS MULS BICS MVNS (low registers)
  add_hi,          // ADD rd, rm (any registers)
  cmp_hi,          // CMP rn, rm (any registers)
  mov_hi,          // MOV rd, rm (any registers)
  bx,              // BX rm
  load_store_imm,  // LDR/STR{,B,H}{,.W} rt, [rn, #imm]; sp-relative LDR/STR; LDR{,B,H} literal (rn = PC)
  load_store_reg,  // LDR/STR{,B,H}{,.W} rt, [rn, rm{, LSL #imm}]
  add_sp_pc,       // ADD rd, sp, #imm; ADR rd, label
  cbz,             // CBZ/CBNZ rn, label
  extend,          // UXTH UXTB SXTH SXTB
  it,              // IT
  b_cond,          // B<cond> label
  b,               // B label
  bl,              // BL label
  data_imm32,      // AND BIC ORR ORN EOR ADD ADC SBC SUB RSB (and MOV MVN TST TEQ CMP CMN) with a modified immediate
  movw,            // MOVW rd, #imm16
  data_reg32,      // the same operations with a shifted register
};

// One decoded instruction.
struct ThumbInstruction {
  // What timing needs.
  uint8_t length = 2;          // bytes: 2 or 4
  uint8_t cycles = 1;          // without the refill of a taken branch
  uint8_t bus_accesses = 0;    // data accesses whose address is in a register other than SP or PC
  bool branch = false;         // may move the PC somewhere else than the next instruction
  bool conditional = false;    // a branch that may fall through (B<cond>, CBZ, CBNZ, or in an IT block)
  bool writes_sp = false;      // may lower the stack pointer
  bool it = false;             // an IT instruction
  bool single_load = false;    // LDR family into a register other than PC
  bool single_transfer = false;  // LDR or STR family (not dual, not multiple, not into PC)
  int8_t base = -1;            // base register of a single load or store
  int8_t loaded = -1;          // destination register of a single load

  // What the stepper needs, for the operations it runs.
  ThumbOperation op = ThumbOperation::unknown;
  uint8_t sub = 0;             // the operation within its group (opcode field)
  uint8_t rd = 0, rn = 0, rm = 0;
  uint8_t size = 4;            // load/store bytes
  bool load = false;
  bool setflags = false;
  bool reg_operand = false;
  uint8_t shift_type = 0;
  uint8_t cond = 0;
  bool nonzero = false;        // CBNZ
  uint32_t imm = 0;            // immediate, offset or branch displacement as the operation uses it
  // The registers it reads as operands, in the order rn, rm, rd (-1: none;
  // never the PC, which reads the same every time the instruction runs).
  int8_t reads[3] = {-1, -1, -1};
};

// True when `first` starts a 32-bit instruction.
constexpr bool is_wide_thumb(uint16_t first) { return (first >> 11) >= 0x1D; }

// Decodes the instruction made of `first` (and `second`, for a 32-bit one).
ThumbInstruction decode_thumb(uint16_t first, uint16_t second);

}  // namespace sim
