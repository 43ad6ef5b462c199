#include "engines/emulated/thumb_decoder.h"

#include <bit>

namespace sim {

namespace {

using Op = ThumbOperation;

uint32_t bits(uint32_t v, int hi, int lo) { return (v >> lo) & ((1u << (hi - lo + 1)) - 1u); }

int32_t sign_extend(uint32_t v, int width) {
  uint32_t m = 1u << (width - 1);
  return static_cast<int32_t>((v ^ m) - m);
}

// Timing classes.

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

// The data-processing operations of the 32-bit forms the stepper runs.
bool stepped_data_operation(unsigned op) {
  switch (op) {
    case 0x0: case 0x1: case 0x2: case 0x3: case 0x4: case 0x8: case 0xA: case 0xB: case 0xD: case 0xE: return true;
    default: return false;
  }
}

// ---- 16-bit instructions, by their top five bits --------------------------------

ThumbInstruction decode_narrow(uint16_t a) {
  const int low3 = a & 7, mid3 = (a >> 3) & 7;
  ThumbInstruction i;
  switch (a >> 11) {
    case 0x00: case 0x01: case 0x02:  // LSL LSR ASR imm
      i = plain();
      i.op = Op::shift_imm;
      i.sub = static_cast<uint8_t>(bits(a, 12, 11));
      i.imm = bits(a, 10, 6);
      i.rm = static_cast<uint8_t>(mid3);
      i.rd = static_cast<uint8_t>(low3);
      return i;
    case 0x03:  // ADD/SUB register or imm3
      i = plain();
      i.op = Op::add_sub_3;
      i.sub = static_cast<uint8_t>(bits(a, 9, 9));  // 1: subtract
      i.reg_operand = !bits(a, 10, 10);
      i.rm = static_cast<uint8_t>(bits(a, 8, 6));
      i.imm = bits(a, 8, 6);
      i.rn = static_cast<uint8_t>(mid3);
      i.rd = static_cast<uint8_t>(low3);
      return i;
    case 0x04: case 0x05: case 0x06: case 0x07:  // MOV CMP ADD SUB imm8
      i = plain();
      i.op = Op::imm8;
      i.sub = static_cast<uint8_t>(bits(a, 12, 11));
      i.rd = i.rn = static_cast<uint8_t>(bits(a, 10, 8));
      i.imm = bits(a, 7, 0);
      return i;
    case 0x08:
      if ((a & 0xFC00) == 0x4000) {  // data processing on registers, MUL
        i = plain();
        i.op = Op::data16;
        i.sub = static_cast<uint8_t>(bits(a, 9, 6));
        i.rm = static_cast<uint8_t>(mid3);
        i.rd = i.rn = static_cast<uint8_t>(low3);
        return i;
      } else {  // high registers, BX, BLX
        const unsigned op = bits(a, 9, 8);
        const int rdn = static_cast<int>((bits(a, 7, 7) << 3) | bits(a, 2, 0));
        if (op == 3) {
          i = flow();
          if (!bits(a, 7, 7) && !bits(a, 2, 0)) i.op = Op::bx;  // BX (BLX is not run)
        } else if (op == 1) {
          i = plain();  // CMP
          i.op = Op::cmp_hi;
          i.rn = static_cast<uint8_t>(rdn);
        } else {
          i = rdn == kPc ? flow() : writing(rdn);
          i.op = op == 0 ? Op::add_hi : Op::mov_hi;
          i.rd = static_cast<uint8_t>(rdn);
          if (op == 0) i.rn = static_cast<uint8_t>(rdn);
        }
        i.rm = static_cast<uint8_t>(bits(a, 6, 3));
        return i;
      }
    case 0x09:  // LDR rt, [pc, #imm8*4] (a literal)
      i = single_transfer(kPc, (a >> 8) & 7, 2);
      i.op = Op::load_store_imm;
      i.load = true;
      i.rn = kPc;
      i.rd = static_cast<uint8_t>(bits(a, 10, 8));
      i.imm = bits(a, 7, 0) * 4;
      return i;
    case 0x0A: case 0x0B: {  // register offset
      const unsigned opb = (a >> 9) & 7;
      bool load = opb >= 3;
      i = single_transfer(mid3, load ? low3 : -1, 2);
      if (opb != 3 && opb != 7) {  // not the sign-extending loads
        i.op = Op::load_store_reg;
        i.load = load;
        i.size = (opb & 3) == 0 ? 4 : (opb & 3) == 1 ? 2 : 1;
        i.rn = static_cast<uint8_t>(mid3);
        i.rm = static_cast<uint8_t>(bits(a, 8, 6));
        i.rd = static_cast<uint8_t>(low3);
      }
      return i;
    }
    case 0x0C: case 0x0D:  // STR/LDR imm5 word
    case 0x0E: case 0x0F:  // STRB/LDRB imm5
    case 0x10: case 0x11: {  // STRH/LDRH imm5
      bool load = a & 0x0800;
      i = single_transfer(mid3, load ? low3 : -1, load ? 2 : 1);
      i.op = Op::load_store_imm;
      i.load = load;
      i.size = (a >> 11) <= 0x0D ? 4 : (a >> 11) <= 0x0F ? 1 : 2;
      i.imm = bits(a, 10, 6) * i.size;
      i.rn = static_cast<uint8_t>(mid3);
      i.rd = static_cast<uint8_t>(low3);
      return i;
    }
    case 0x12: case 0x13: {  // STR/LDR rt, [sp, #imm8*4]
      bool load = a & 0x0800;
      i = single_transfer(kSp, load ? (a >> 8) & 7 : -1, load ? 2 : 1);
      i.op = Op::load_store_imm;
      i.load = load;
      i.rn = kSp;
      i.rd = static_cast<uint8_t>(bits(a, 10, 8));
      i.imm = bits(a, 7, 0) * 4;
      return i;
    }
    case 0x14: case 0x15:  // ADR, ADD rd, sp, #imm
      i = plain();
      i.op = Op::add_sp_pc;
      i.rn = bits(a, 11, 11) ? kSp : kPc;
      i.rd = static_cast<uint8_t>(bits(a, 10, 8));
      i.imm = bits(a, 7, 0) * 4;
      return i;
    case 0x16: case 0x17:  // miscellaneous
      if ((a & 0xFF00) == 0xB000) return writing(kSp);  // ADD/SUB SP, #imm
      if ((a & 0xF500) == 0xB100) {                     // CBZ, CBNZ
        i = conditional_flow();
        i.op = Op::cbz;
        i.nonzero = bits(a, 11, 11);
        i.rn = static_cast<uint8_t>(low3);
        i.imm = (bits(a, 9, 9) << 6) | (bits(a, 7, 3) << 1);
        return i;
      }
      if ((a & 0xFE00) == 0xB400) return multiple_transfer(kSp, std::popcount(a & 0x1FFu), true, false);  // PUSH
      if ((a & 0xFE00) == 0xBC00) return multiple_transfer(kSp, std::popcount(a & 0x1FFu), true, a & 0x100);  // POP
      if ((a & 0xFF00) == 0xBF00 && (a & 0xF) != 0) {  // IT
        i = plain();
        i.it = true;
        i.op = Op::it;
        i.imm = a & 0xFF;
        return i;
      }
      i = plain();  // extend, reverse, CPS, hints, BKPT
      if ((a & 0xFF00) == 0xB200) {
        i.op = Op::extend;
        i.sub = static_cast<uint8_t>(bits(a, 7, 6));  // SXTH SXTB UXTH UXTB
        i.rm = static_cast<uint8_t>(mid3);
        i.rd = static_cast<uint8_t>(low3);
      }
      return i;
    case 0x18: case 0x19: {  // STM, LDM
      bool load = a & 0x0800;
      int rn = (a >> 8) & 7;
      bool writeback = !load || !((a >> rn) & 1);
      return multiple_transfer(rn, std::popcount(a & 0xFFu), writeback, false);
    }
    case 0x1A: case 0x1B: {
      unsigned cond = bits(a, 11, 8);
      if (cond >= 0xE) return plain();  // UDF, SVC
      i = conditional_flow();           // B<cond>
      i.op = Op::b_cond;
      i.cond = static_cast<uint8_t>(cond);
      i.imm = static_cast<uint32_t>(sign_extend(bits(a, 7, 0) << 1, 9));
      return i;
    }
    default:  // 0x1C: B
      i = flow();
      i.op = Op::b;
      i.imm = static_cast<uint32_t>(sign_extend(bits(a, 10, 0) << 1, 12));
      return i;
  }
}

// ---- 32-bit instructions ---------------------------------------------------------

// Data processing with a modified immediate (AND ... RSB) or MOVW; the rest
// of the plain binary immediates (ADDW, SUBW, MOVT, bit fields, saturation)
// the stepper does not run.
void data_immediate_operands(ThumbInstruction& i, uint16_t hw1, uint16_t hw2) {
  const uint32_t w = (static_cast<uint32_t>(hw1) << 16) | hw2;
  if ((hw1 & 0xFA00) == 0xF000) {
    i.sub = static_cast<uint8_t>(bits(w, 24, 21));
    if (!stepped_data_operation(i.sub)) return;
    i.op = Op::data_imm32;
    i.setflags = bits(w, 20, 20);
    i.rn = static_cast<uint8_t>(bits(w, 19, 16));
    i.rd = static_cast<uint8_t>(bits(w, 11, 8));
    i.imm = (bits(w, 26, 26) << 11) | (bits(w, 14, 12) << 8) | bits(w, 7, 0);  // imm12, expanded when run
  } else if ((hw1 & 0xFBF0) == 0xF240) {
    i.op = Op::movw;
    i.rd = static_cast<uint8_t>(bits(w, 11, 8));
    i.imm = (bits(w, 19, 16) << 12) | (bits(w, 26, 26) << 11) | (bits(w, 14, 12) << 8) | bits(w, 7, 0);
  }
}

void data_register_operands(ThumbInstruction& i, uint16_t hw1, uint16_t hw2) {
  const uint32_t w = (static_cast<uint32_t>(hw1) << 16) | hw2;
  i.sub = static_cast<uint8_t>(bits(w, 24, 21));
  if (!stepped_data_operation(i.sub) || bits(w, 15, 15) != 0) return;
  i.op = Op::data_reg32;
  i.setflags = bits(w, 20, 20);
  i.rn = static_cast<uint8_t>(bits(w, 19, 16));
  i.rd = static_cast<uint8_t>(bits(w, 11, 8));
  i.rm = static_cast<uint8_t>(bits(w, 3, 0));
  i.shift_type = static_cast<uint8_t>(bits(w, 5, 4));
  i.imm = (bits(w, 14, 12) << 2) | bits(w, 7, 6);
}

void bl_operands(ThumbInstruction& i, uint16_t hw1, uint16_t hw2) {
  const uint32_t w = (static_cast<uint32_t>(hw1) << 16) | hw2;
  uint32_t s = bits(w, 26, 26), j1 = bits(w, 13, 13), j2 = bits(w, 11, 11);
  uint32_t i1 = ~(j1 ^ s) & 1u, i2 = ~(j2 ^ s) & 1u;
  uint32_t off = (s << 24) | (i1 << 23) | (i2 << 22) | (bits(w, 25, 16) << 12) | (bits(w, 10, 0) << 1);
  i.op = Op::bl;
  i.imm = static_cast<uint32_t>(sign_extend(off, 25));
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
    if ((op2 & 0x60) == 0x20) {                      // data processing, shifted register
      ThumbInstruction i = writing(rd);
      data_register_operands(i, hw1, hw2);
      return i;
    }
    return plain();                                  // coprocessor: undefined on this core
  }
  if (op1 == 2) {
    if (!(hw2 & 0x8000)) {                           // data processing, immediate
      ThumbInstruction i = writing(rd);
      data_immediate_operands(i, hw1, hw2);
      return i;
    }
    unsigned op = (hw2 >> 12) & 7, opx = (hw1 >> 4) & 0x7F;
    if ((op & 5) == 1 || (op & 5) == 5) {            // B.W, BL
      ThumbInstruction i = flow();
      if ((op & 5) == 5) bl_operands(i, hw1, hw2);
      return i;
    }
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
    // LDR/STR{,B,H}.W rt, [rn, #imm12] and LDR{,B,H}.W rt, [pc, #+-imm12]
    // (not the sign-extending loads) the stepper runs.
    bool is_signed = op2 & 0x10;
    // LDR/STR{,B,H}.W rt, [rn, rm, LSL #imm2] too.
    bool register_offset = !imm12 && rn != kPc && (hw2 & 0x0FC0) == 0;
    if (!is_signed && rt != kPc && register_offset) {
      i.op = Op::load_store_reg;
      i.load = load;
      i.size = word ? 4 : ((op2 >> 1) & 3) == 1 ? 2 : 1;
      i.rn = static_cast<uint8_t>(rn);
      i.rm = static_cast<uint8_t>(hw2 & 0xFu);
      i.rd = static_cast<uint8_t>(rt);
      i.imm = (hw2 >> 4) & 3u;
    } else if (!is_signed && rt != kPc && (rn == kPc ? load : imm12)) {
      i.op = Op::load_store_imm;
      i.load = load;
      i.size = word ? 4 : ((op2 >> 1) & 3) == 1 ? 2 : 1;
      i.rn = static_cast<uint8_t>(rn);
      i.rd = static_cast<uint8_t>(rt);
      i.imm = hw2 & 0xFFFu;
      if (rn == kPc && !imm12) i.imm = 0u - i.imm;  // U clear: below the PC
    }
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

// The registers the instruction reads as operands, in the order rn, rm, rd
// (-1: none, and for the PC, which reads as the instruction's own address:
// the same every time it runs).
void note_reads(ThumbInstruction& i) {
  switch (i.op) {
    case Op::shift_imm:
    case Op::mov_hi:
    case Op::bx:
    case Op::extend: i.reads[1] = static_cast<int8_t>(i.rm); break;
    case Op::add_sub_3:
      i.reads[0] = static_cast<int8_t>(i.rn);
      if (i.reg_operand) i.reads[1] = static_cast<int8_t>(i.rm);
      break;
    case Op::imm8:
      if (i.sub != 0) i.reads[0] = static_cast<int8_t>(i.rn);
      break;
    case Op::data16:
    case Op::add_hi:
    case Op::cmp_hi:
    case Op::data_reg32:
      i.reads[0] = static_cast<int8_t>(i.rn);
      i.reads[1] = static_cast<int8_t>(i.rm);
      break;
    case Op::load_store_imm:
      i.reads[0] = static_cast<int8_t>(i.rn);
      if (!i.load) i.reads[2] = static_cast<int8_t>(i.rd);
      break;
    case Op::load_store_reg:
      i.reads[0] = static_cast<int8_t>(i.rn);
      i.reads[1] = static_cast<int8_t>(i.rm);
      if (!i.load) i.reads[2] = static_cast<int8_t>(i.rd);
      break;
    case Op::add_sp_pc:
    case Op::cbz:
    case Op::data_imm32: i.reads[0] = static_cast<int8_t>(i.rn); break;
    default: break;
  }
  for (int8_t& r : i.reads)
    if (r == kPc) r = -1;
}

}  // namespace

ThumbInstruction decode_thumb(uint16_t first, uint16_t second) {
  const bool wide = is_wide_thumb(first);
  ThumbInstruction i = wide ? decode_wide(first, second) : decode_narrow(first);
  if (wide) i.length = 4;
  note_reads(i);
  return i;
}

}  // namespace sim
