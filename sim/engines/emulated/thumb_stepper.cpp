#include "engines/emulated/thumb_stepper.h"

#include "engines/emulated/thumb_decoder.h"

namespace sim {

namespace {

using Op = ThumbOperation;
using Insn = ThumbInstruction;
Op kind(const Insn& i) { return i.op; }

bool is_branch(const Insn& i) {
  return kind(i) == Op::bx || kind(i) == Op::cbz || kind(i) == Op::b_cond || kind(i) == Op::b || kind(i) == Op::bl;
}

// TST TEQ CMN CMP of the 32-bit forms: rd is PC, S is set, nothing is written.
bool is_compare32(const Insn& i) {
  return i.rd == kPc && i.setflags && (i.sub == 0x0 || i.sub == 0x4 || i.sub == 0x8 || i.sub == 0xD);
}

// Registers the instruction writes, as far as SP and PC matter here.
bool writes_sp_or_pc(const Insn& i) {
  switch (kind(i)) {
    case Op::add_hi:
    case Op::mov_hi: return i.rd == kSp || i.rd == kPc;
    case Op::data_imm32:
    case Op::data_reg32: return i.rd == kSp || (i.rd == kPc && !is_compare32(i));
    case Op::movw: return i.rd == kSp || i.rd == kPc;
    case Op::load_store_imm:
    case Op::load_store_reg: return i.load && (i.rd == kSp || i.rd == kPc);
    default: return false;
  }
}

// Operands the stepper does not give: the PC as a register operand (other
// than the "no register" of MOV and MVN), SP in the shifted-register forms.
bool reads_unusual(const Insn& i) {
  const bool mov_or_mvn = i.sub == 0x2 || i.sub == 0x3;
  switch (kind(i)) {
    case Op::add_hi:
    case Op::cmp_hi:
    case Op::mov_hi: return i.rm == kPc || i.rn == kPc;
    case Op::data_imm32: return i.rn == kPc && !mov_or_mvn;
    case Op::data_reg32: return (i.rn == kPc && !mov_or_mvn) || i.rn == kSp || i.rm == kPc || i.rm == kSp;
    case Op::load_store_reg: return i.rn == kPc || i.rm == kPc || i.rm == kSp || (!i.load && i.rd == kPc);
    default: return false;
  }
}

bool condition(const ThumbState& s, unsigned cond) {
  bool r;
  switch (cond >> 1) {
    case 0: r = s.z; break;
    case 1: r = s.c; break;
    case 2: r = s.n; break;
    case 3: r = s.v; break;
    case 4: r = s.c && !s.z; break;
    case 5: r = s.n == s.v; break;
    case 6: r = !s.z && s.n == s.v; break;
    default: return true;  // AL
  }
  return (cond & 1) ? !r : r;
}

// AddWithCarry of the architecture, with its flags.
uint32_t add_with_carry(uint32_t x, uint32_t y, bool carry_in, bool& carry, bool& overflow) {
  uint64_t unsigned_sum = static_cast<uint64_t>(x) + y + (carry_in ? 1 : 0);
  uint32_t result = static_cast<uint32_t>(unsigned_sum);
  carry = (unsigned_sum >> 32) != 0;
  overflow = ((~(x ^ y) & (x ^ result)) >> 31) != 0;
  return result;
}

// Shift with its carry out; `amount` as the instruction encodes it (DecodeImmShift).
uint32_t shift_c(uint32_t value, unsigned type, unsigned amount, bool carry_in, bool& carry) {
  carry = carry_in;
  switch (type) {
    case 0:  // LSL
      if (amount == 0) return value;
      carry = (value >> (32 - amount)) & 1u;
      return value << amount;
    case 1:  // LSR (0 means 32)
      if (amount == 0) {
        carry = value >> 31;
        return 0;
      }
      carry = (value >> (amount - 1)) & 1u;
      return value >> amount;
    case 2:  // ASR (0 means 32)
      if (amount == 0) {
        carry = value >> 31;
        return (value >> 31) ? 0xFFFFFFFFu : 0u;
      }
      carry = (value >> (amount - 1)) & 1u;
      return static_cast<uint32_t>(static_cast<int32_t>(value) >> amount);
    default:  // ROR (0 means RRX)
      if (amount == 0) {
        carry = value & 1u;
        return (value >> 1) | (carry_in ? 0x80000000u : 0u);
      }
      carry = (value >> (amount - 1)) & 1u;
      return (value >> amount) | (value << (32 - amount));
  }
}

// ThumbExpandImm_C.
uint32_t expand_immediate(uint32_t imm12, bool carry_in, bool& carry) {
  carry = carry_in;
  uint32_t imm8 = imm12 & 0xFFu;
  if ((imm12 >> 10) == 0) {
    switch ((imm12 >> 8) & 3u) {
      case 0: return imm8;
      case 1: return (imm8 << 16) | imm8;
      case 2: return (imm8 << 24) | (imm8 << 8);
      default: return (imm8 << 24) | (imm8 << 16) | (imm8 << 8) | imm8;
    }
  }
  uint32_t unrotated = 0x80u | (imm12 & 0x7Fu);
  unsigned rotation = imm12 >> 7;
  uint32_t value = (unrotated >> rotation) | (unrotated << (32 - rotation));
  carry = value >> 31;
  return value;
}

void set_nz(ThumbState& s, uint32_t result) {
  s.n = result >> 31;
  s.z = result == 0;
}

// The 32-bit data-processing operations (modified immediate or shifted register).
void data_operation(ThumbState& s, const Insn& i, uint32_t operand, bool shifter_carry) {
  const uint32_t rn = s.r[i.rn];
  bool c = s.c, v = s.v;
  uint32_t result = 0;
  bool arithmetic = false;
  switch (i.sub) {
    case 0x0: result = rn & operand; break;            // AND (TST with rd = PC)
    case 0x1: result = rn & ~operand; break;           // BIC
    case 0x2: result = i.rn == kPc ? operand : rn | operand; break;  // ORR, MOV
    case 0x3: result = i.rn == kPc ? ~operand : rn | ~operand; break;  // ORN, MVN
    case 0x4: result = rn ^ operand; break;            // EOR (TEQ with rd = PC)
    case 0x8: result = add_with_carry(rn, operand, false, c, v); arithmetic = true; break;  // ADD (CMN)
    case 0xA: result = add_with_carry(rn, operand, s.c, c, v); arithmetic = true; break;    // ADC
    case 0xB: result = add_with_carry(rn, ~operand, s.c, c, v); arithmetic = true; break;   // SBC
    case 0xD: result = add_with_carry(rn, ~operand, true, c, v); arithmetic = true; break;  // SUB (CMP)
    case 0xE: result = add_with_carry(~rn, operand, true, c, v); arithmetic = true; break;  // RSB
    default: break;
  }
  if (!is_compare32(i)) s.r[i.rd] = result;
  if (i.setflags) {
    set_nz(s, result);
    s.c = arithmetic ? c : shifter_carry;
    if (arithmetic) s.v = v;
  }
}

void data16(ThumbState& s, const Insn& i, bool setflags) {
  uint32_t& rd = s.r[i.rd];
  const uint32_t rm = s.r[i.rm];
  bool c = s.c, v = s.v;
  uint32_t result = 0;
  bool write = true, arithmetic = false, shifted = false;
  switch (i.sub) {
    case 0x0: result = rd & rm; break;                                          // AND
    case 0x1: result = rd ^ rm; break;                                          // EOR
    case 0x2: case 0x3: case 0x4: case 0x7: {                                   // LSL LSR ASR ROR by register
      unsigned amount = rm & 0xFFu;
      unsigned type = i.sub == 0x2 ? 0 : i.sub == 0x3 ? 1 : i.sub == 0x4 ? 2 : 3;
      shifted = true;
      if (amount == 0) {
        result = rd;
      } else if (type == 3) {
        result = shift_c(rd, 3, amount % 32 == 0 ? 0 : amount % 32, s.c, c);
        if (amount % 32 == 0) c = rd >> 31, result = rd;
      } else if (amount >= 32) {
        if (type == 0) { c = amount == 32 ? (rd & 1u) : false; result = 0; }
        else if (type == 1) { c = amount == 32 ? (rd >> 31) : false; result = 0; }
        else { c = rd >> 31; result = c ? 0xFFFFFFFFu : 0u; }
      } else {
        result = shift_c(rd, type, amount, s.c, c);
      }
      break;
    }
    case 0x5: result = add_with_carry(rd, rm, s.c, c, v); arithmetic = true; break;   // ADC
    case 0x6: result = add_with_carry(rd, ~rm, s.c, c, v); arithmetic = true; break;  // SBC
    case 0x8: result = rd & rm; write = false; break;                                  // TST
    case 0x9: result = add_with_carry(~rm, 0, true, c, v); arithmetic = true; break;   // RSB #0 (NEG)
    case 0xA: result = add_with_carry(rd, ~rm, true, c, v); arithmetic = true; write = false; break;  // CMP
    case 0xB: result = add_with_carry(rd, rm, false, c, v); arithmetic = true; write = false; break;  // CMN
    case 0xC: result = rd | rm; break;                                                 // ORR
    case 0xD: result = rd * rm; break;                                                 // MUL
    case 0xE: result = rd & ~rm; break;                                                // BIC
    default: result = ~rm; break;                                                      // MVN
  }
  if (write) rd = result;
  if (setflags || !write) {
    set_nz(s, result);
    if (arithmetic) {
      s.c = c;
      s.v = v;
    } else if (shifted) {
      s.c = c;
    }
  }
}

// A single load or store of `i.size` bytes between `i.rd` and `address`.
bool transfer(ThumbState& s, const Insn& i, uint32_t address, ThumbMemory& memory) {
  if (i.load) {
    uint32_t value;
    if (!memory.load(address, i.size, value)) return false;
    s.r[i.rd] = value;
    return true;
  }
  uint32_t value = i.size == 4 ? s.r[i.rd] : i.size == 2 ? (s.r[i.rd] & 0xFFFFu) : (s.r[i.rd] & 0xFFu);
  return memory.store(address, value, i.size);
}

// One instruction; false when a data access found nothing.
bool execute(ThumbState& s, const Insn& i, uint32_t pc, ThumbMemory& memory, uint32_t& next_pc) {
  const bool in_it = s.itstate != 0;
  const bool flags16 = !in_it;  // 16-bit data processing sets flags outside IT blocks
  next_pc = pc + i.length;
  if (in_it) {
    bool pass = condition(s, s.itstate >> 4);
    // advance the IT state
    if ((s.itstate & 0x07u) == 0) {
      s.itstate = 0;
    } else {
      s.itstate = static_cast<uint8_t>((s.itstate & 0xE0u) | ((s.itstate << 1) & 0x1Fu));
    }
    if (!pass) return true;
  }
  const uint32_t pc_value = pc + 4;  // the PC as instructions read it
  switch (kind(i)) {
    case Op::shift_imm: {
      bool c = s.c;
      unsigned amount = i.imm;
      uint32_t result = i.sub == 0 ? shift_c(s.r[i.rm], 0, amount, s.c, c) : shift_c(s.r[i.rm], i.sub, amount, s.c, c);
      s.r[i.rd] = result;
      if (flags16) {
        set_nz(s, result);
        s.c = c;
      }
      return true;
    }
    case Op::add_sub_3: {
      uint32_t operand = i.reg_operand ? s.r[i.rm] : i.imm;
      bool c, v;
      uint32_t result = i.sub ? add_with_carry(s.r[i.rn], ~operand, true, c, v) : add_with_carry(s.r[i.rn], operand, false, c, v);
      s.r[i.rd] = result;
      if (flags16) {
        set_nz(s, result);
        s.c = c;
        s.v = v;
      }
      return true;
    }
    case Op::imm8: {
      bool c, v;
      uint32_t result;
      switch (i.sub) {
        case 0:  // MOVS
          s.r[i.rd] = i.imm;
          if (flags16) set_nz(s, i.imm);
          return true;
        case 1:  // CMP (always sets the flags)
          result = add_with_carry(s.r[i.rn], ~i.imm, true, c, v);
          set_nz(s, result);
          s.c = c;
          s.v = v;
          return true;
        case 2: result = add_with_carry(s.r[i.rn], i.imm, false, c, v); break;
        default: result = add_with_carry(s.r[i.rn], ~i.imm, true, c, v); break;
      }
      s.r[i.rd] = result;
      if (flags16) {
        set_nz(s, result);
        s.c = c;
        s.v = v;
      }
      return true;
    }
    case Op::data16:
      data16(s, i, flags16);
      return true;
    case Op::add_hi:
      s.r[i.rd] = s.r[i.rn] + (i.rm == kPc ? pc_value : s.r[i.rm]);
      return true;
    case Op::cmp_hi: {
      bool c, v;
      uint32_t result = add_with_carry(s.r[i.rn], ~s.r[i.rm], true, c, v);
      set_nz(s, result);
      s.c = c;
      s.v = v;
      return true;
    }
    case Op::mov_hi:
      s.r[i.rd] = s.r[i.rm];
      return true;
    case Op::bx:
      next_pc = s.r[i.rm] & ~1u;
      return true;
    case Op::load_store_imm: {
      // A literal's base is the PC as instructions read it, word-aligned.
      return transfer(s, i, (i.rn == kPc ? (pc_value & ~3u) : s.r[i.rn]) + i.imm, memory);
    }
    case Op::load_store_reg:
      return transfer(s, i, s.r[i.rn] + (s.r[i.rm] << i.imm), memory);
    case Op::add_sp_pc:
      s.r[i.rd] = (i.rn == kPc ? (pc_value & ~3u) : s.r[kSp]) + i.imm;
      return true;
    case Op::cbz:
      if ((s.r[i.rn] != 0) == i.nonzero) next_pc = pc_value + i.imm;
      return true;
    case Op::extend: {
      uint32_t m = s.r[i.rm];
      switch (i.sub) {
        case 0: s.r[i.rd] = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(m & 0xFFFFu))); break;
        case 1: s.r[i.rd] = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(m & 0xFFu))); break;
        case 2: s.r[i.rd] = m & 0xFFFFu; break;
        default: s.r[i.rd] = m & 0xFFu; break;
      }
      return true;
    }
    case Op::it:
      s.itstate = static_cast<uint8_t>(i.imm);
      return true;
    case Op::b_cond:
      if (condition(s, i.cond)) next_pc = pc_value + i.imm;
      return true;
    case Op::b:
      next_pc = pc_value + i.imm;
      return true;
    case Op::bl:
      s.r[kLr] = (pc + 4) | 1u;
      next_pc = pc_value + i.imm;
      return true;
    case Op::data_imm32: {
      bool carry;
      uint32_t operand = expand_immediate(i.imm, s.c, carry);
      data_operation(s, i, operand, carry);
      return true;
    }
    case Op::movw:
      s.r[i.rd] = i.imm;
      return true;
    case Op::data_reg32: {
      bool carry;
      uint32_t operand = shift_c(s.r[i.rm], i.shift_type, i.imm, s.c, carry);
      data_operation(s, i, operand, carry);
      return true;
    }
    case Op::unknown:
      break;
  }
  return false;
}

uint16_t halfword(const uint8_t* code, size_t offset) {
  return static_cast<uint16_t>(code[offset] | (code[offset + 1] << 8));
}

}  // namespace

std::optional<ThumbBlock> ThumbBlock::decode(const uint8_t* code, uint32_t address, size_t size) {
  ThumbBlock block;
  block.address_ = address;
  size_t offset = 0;
  unsigned it_left = 0;  // instructions still in an IT block
  while (offset < size) {
    if (offset + 2 > size) return std::nullopt;
    uint16_t a = halfword(code, offset);
    uint16_t b = 0;
    if (is_wide_thumb(a)) {
      if (offset + 4 > size) return std::nullopt;
      b = halfword(code, offset + 2);
    }
    Insn i = decode_thumb(a, b);
    if (kind(i) == Op::unknown || writes_sp_or_pc(i) || reads_unusual(i)) return std::nullopt;
    if (kind(i) == Op::it && it_left != 0) return std::nullopt;
    bool last = offset + i.length == size;
    if (is_branch(i) && !last) return std::nullopt;
    if (is_branch(i) && it_left > 1) return std::nullopt;  // a branch must end its IT block
    if (it_left > 0) --it_left;
    if (kind(i) == Op::it) {
      unsigned mask = i.imm & 0xFu;
      it_left = mask & 1u ? 4 : mask & 2u ? 3 : mask & 4u ? 2 : 1;
    }
    block.insns_.push_back(i);
    offset += i.length;
  }
  if (it_left != 0) return std::nullopt;
  return block;
}

bool ThumbBlock::run(ThumbState& state, ThumbMemory& memory, uint32_t& next_pc, ThumbObserver* observer) const {
  uint32_t pc = address_;
  next_pc = pc;
  for (const ThumbInstruction& insn : insns_) {
    if (observer != nullptr) observer->before(insn, pc, state);
    if (!execute(state, insn, pc, memory, next_pc)) return false;
    pc += insn.length;
  }
  return true;
}

uint32_t thumb_expanded_immediate(uint32_t imm12) {
  bool carry = false;
  return expand_immediate(imm12, false, carry);
}

}  // namespace sim
