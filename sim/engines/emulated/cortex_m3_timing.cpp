#include "engines/emulated/cortex_m3_timing.h"

#include <bit>

namespace sim {

namespace {

constexpr int kSp = 13, kPc = 15;

ThumbInstruction single_transfer(int base, int loaded, uint8_t cycles) {
  ThumbInstruction i;
  i.cycles = cycles;
  i.single_transfer = true;
  i.base = static_cast<int8_t>(base);
  i.single_load = loaded >= 0;
  i.loaded = static_cast<int8_t>(loaded);
  i.bus_accesses = (base == kSp || base == kPc) ? 0 : 1;
  return i;
}

ThumbInstruction multiple_transfer(int base, unsigned registers, bool writeback, bool loads_pc) {
  ThumbInstruction i;
  i.cycles = static_cast<uint8_t>(1 + registers);
  i.bus_accesses = base == kSp ? 0 : static_cast<uint8_t>(registers);
  i.writes_sp = base == kSp && writeback;
  i.branch = loads_pc;
  return i;
}

ThumbInstruction plain(uint8_t cycles = 1) {
  ThumbInstruction i;
  i.cycles = cycles;
  return i;
}

ThumbInstruction flow(uint8_t cycles = 1) {
  ThumbInstruction i;
  i.cycles = cycles;
  i.branch = true;
  return i;
}

ThumbInstruction conditional_flow() {
  ThumbInstruction i = flow();
  i.conditional = true;
  return i;
}

ThumbInstruction writing(int rd) {
  ThumbInstruction i;
  i.writes_sp = rd == kSp;
  return i;
}

ThumbInstruction decode_narrow(uint16_t hw) {
  const int low3 = hw & 7, mid3 = (hw >> 3) & 7;
  if (hw < 0x4000) return plain();                   // shifts, add/sub, mov/cmp immediate
  if (hw < 0x4400) return plain();                   // data processing on registers, MUL
  if (hw < 0x4800) {                                 // high registers, BX, BLX
    unsigned op = (hw >> 8) & 3;
    if (op == 3) return flow();
    int rd = ((hw >> 4) & 8) | low3;
    if (op == 1) return plain();                     // CMP
    if (rd == kPc) return flow();
    return writing(rd);
  }
  if (hw < 0x5000) return single_transfer(kPc, (hw >> 8) & 7, 2);  // LDR literal
  if (hw < 0x6000) {                                 // register offset
    bool load = ((hw >> 9) & 7) >= 3;
    return single_transfer(mid3, load ? low3 : -1, 2);
  }
  if (hw < 0x9000) {                                 // immediate offset: word, byte, halfword
    bool load = hw & 0x0800;
    return single_transfer(mid3, load ? low3 : -1, load ? 2 : 1);
  }
  if (hw < 0xA000) {                                 // SP-relative
    bool load = hw & 0x0800;
    return single_transfer(kSp, load ? (hw >> 8) & 7 : -1, load ? 2 : 1);
  }
  if (hw < 0xB000) return plain();                   // ADR, ADD Rd, SP, #imm
  if (hw < 0xC000) {                                 // miscellaneous
    if ((hw & 0xFF00) == 0xB000) return writing(kSp);  // ADD/SUB SP, #imm
    if ((hw & 0xF500) == 0xB100) return conditional_flow();  // CBZ, CBNZ
    if ((hw & 0xFE00) == 0xB400) return multiple_transfer(kSp, std::popcount(hw & 0x1FFu), true, false);  // PUSH
    if ((hw & 0xFE00) == 0xBC00) return multiple_transfer(kSp, std::popcount(hw & 0x1FFu), true, hw & 0x100);  // POP
    if ((hw & 0xFF00) == 0xBF00 && (hw & 0xF) != 0) {  // IT
      ThumbInstruction i = plain();
      i.it = true;
      return i;
    }
    return plain();                                  // extend, reverse, CPS, hints, BKPT
  }
  if (hw < 0xD000) {                                 // STM, LDM
    bool load = hw & 0x0800;
    int rn = (hw >> 8) & 7;
    bool writeback = !load || !((hw >> rn) & 1);
    return multiple_transfer(rn, std::popcount(hw & 0xFFu), writeback, false);
  }
  if (hw < 0xE000) {
    unsigned cond = (hw >> 8) & 0xF;
    return cond >= 0xE ? plain() : conditional_flow();  // UDF, SVC; B<cond>
  }
  return flow();                                     // B
}

ThumbInstruction decode_wide(uint16_t hw1, uint16_t hw2) {
  const unsigned op1 = (hw1 >> 11) & 3, op2 = (hw1 >> 4) & 0x7F;
  const int rn = hw1 & 0xF;
  const int rd = (hw2 >> 8) & 0xF;
  if (op1 == 1) {
    if ((op2 & 0x64) == 0x00) {                      // LDM, STM, PUSH.W, POP.W
      bool load = hw1 & 0x10;
      return multiple_transfer(rn, std::popcount(static_cast<unsigned>(hw2)), hw1 & 0x20, load && (hw2 & 0x8000));
    }
    if ((op2 & 0x64) == 0x04) {                      // exclusive, dual, table branch
      unsigned o1 = (hw1 >> 7) & 3, o2 = (hw1 >> 4) & 3, o3 = (hw2 >> 4) & 0xF;
      if (o1 == 1 && o2 == 1 && o3 <= 1) {           // TBB, TBH
        ThumbInstruction i = flow(2);
        i.bus_accesses = rn == kPc ? 0 : 1;
        return i;
      }
      if (o1 <= 1 && o2 <= 1) {                      // LDREX, STREX and their byte/halfword forms
        ThumbInstruction i = plain(2);
        i.bus_accesses = rn == kSp ? 0 : 1;
        return i;
      }
      ThumbInstruction i = plain(3);                 // LDRD, STRD
      i.bus_accesses = (rn == kSp || rn == kPc) ? 0 : 2;
      i.writes_sp = rn == kSp && (hw1 & 0x20);
      return i;
    }
    if ((op2 & 0x60) == 0x20) return writing(rd);    // data processing, shifted register
    return plain();                                  // coprocessor: undefined on this core
  }
  if (op1 == 2) {
    if (!(hw2 & 0x8000)) return writing(rd);         // data processing, immediate
    unsigned op = (hw2 >> 12) & 7, opx = (hw1 >> 4) & 0x7F;
    if ((op & 5) == 1 || (op & 5) == 5) return flow();  // B.W, BL
    if ((op & 5) == 0) {
      if ((opx & 0x38) != 0x38) return conditional_flow();  // B<cond>.W
      if ((opx & 0x7E) == 0x38) {                    // MSR
        ThumbInstruction i = plain(2);
        i.writes_sp = (hw2 & 0xFF) == 8;             // MSP
        return i;
      }
      if (opx == 0x3B) {                             // CLREX, DSB, DMB, ISB
        return plain(((hw2 >> 4) & 0xF) == 2 ? 1 : 3);
      }
    }
    return plain();                                  // hints, MRS, undefined
  }
  // op1 == 3
  if ((op2 & 0x71) == 0x00 || (op2 & 0x67) == 0x01 || (op2 & 0x67) == 0x03 || (op2 & 0x67) == 0x05) {
    bool load = op2 & 1;
    int rt = (hw2 >> 12) & 0xF;
    bool imm12 = hw1 & 0x80;
    bool imm8 = !imm12 && (hw2 & 0x800);
    bool writeback = imm8 && (hw2 & 0x100) && rn != kPc;
    bool word = ((op2 >> 1) & 3) == 2;
    if (load && rt == kPc) {
      if (!word) return plain();                     // PLD, PLI
      ThumbInstruction i = flow(2);                  // LDR pc
      i.bus_accesses = (rn == kSp || rn == kPc) ? 0 : 1;
      i.writes_sp = rn == kSp && writeback;
      return i;
    }
    ThumbInstruction i = single_transfer(rn, load ? rt : -1, (!load && (imm12 || imm8)) ? 1 : 2);
    i.writes_sp = (rn == kSp && writeback) || (load && rt == kSp);
    return i;
  }
  if ((op2 & 0x70) == 0x20) return writing(rd);      // data processing, register
  if ((op2 & 0x78) == 0x30) {                        // MUL, MLA, MLS
    unsigned o1 = (hw1 >> 4) & 7, o2 = (hw2 >> 4) & 3, ra = (hw2 >> 12) & 0xF;
    // cppcheck-suppress [duplicateValueTernary, knownConditionTrueFalse] ; MLA and MLS reach the inner test with o1 == 0
    return plain((o1 == 0 && o2 == 0 && ra == 0xF) ? 1 : (o1 == 0 ? 2 : 1));
  }
  if ((op2 & 0x78) == 0x38) {                        // long multiply, divide
    unsigned o1 = (hw1 >> 4) & 7, o2 = (hw2 >> 4) & 0xF;
    if ((o1 == 1 || o1 == 3) && o2 == 0xF) return plain(7);  // SDIV, UDIV
    if (o1 == 0 || o1 == 2) return plain(4);                 // SMULL, UMULL
    if ((o1 == 4 || o1 == 6) && o2 == 0) return plain(5);    // SMLAL, UMLAL
    return plain();
  }
  return plain();                                    // coprocessor, undefined
}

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

ThumbInstruction decode_thumb(uint16_t first, uint16_t second) {
  if (!is_wide_thumb(first)) return decode_narrow(first);
  ThumbInstruction i = decode_wide(first, second);
  i.length = 4;
  return i;
}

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
