#include "engines/emulated/poll_passes.h"

#include <algorithm>
#include <map>

namespace sim {

namespace {

using Op = ThumbOperation;

uint8_t packed_flags(const ThumbState& s) {
  return static_cast<uint8_t>((s.n ? 8 : 0) | (s.z ? 4 : 0) | (s.c ? 2 : 0) | (s.v ? 1 : 0));
}

bool is_word_step(uint32_t step) { return step == 0 || step == 1 || step == 2 || step == 0xFFFFFFFFu || step == 0xFFFFFFFEu; }

// An addition or subtraction that sets the flags from x and y.
struct FlagSetter {
  int x = -1, y = -1;  // operand slots; y -1: the immediate
  uint32_t immediate = 0;
  bool subtract = false;
};

// What an instruction whose operands differ between the passes does with
// them: nothing the skip cannot carry on (a move, an addition), set the
// flags as an addition or subtraction (`setter`), or something else (false).
bool carried_on(const PollPass::Step& s, const bool differs[3], std::optional<FlagSetter>& setter) {
  const ThumbInstruction& i = *s.insn;
  const bool outside_it = s.itstate_before == 0;
  switch (i.op) {
    case Op::mov_hi:
    case Op::add_hi: return true;
    case Op::imm8:
      if (i.sub == 0) return true;
      if (i.sub == 1 || outside_it) setter = FlagSetter{0, -1, i.imm, i.sub != 2};
      return true;
    case Op::add_sub_3:
      if (outside_it) setter = FlagSetter{0, i.reg_operand ? 1 : -1, i.imm, i.sub != 0};
      return true;
    case Op::data16:
      if (i.sub != 0xA && i.sub != 0xB) return false;  // CMP, CMN
      setter = FlagSetter{0, 1, 0, i.sub == 0xA};
      return true;
    case Op::cmp_hi: setter = FlagSetter{0, 1, 0, true}; return true;
    case Op::load_store_imm:
      // The address is the same in every pass; a stored value may move on as a whole word.
      return !differs[0] && i.size == 4 && (s.inputs[0] + i.imm) % 4 == 0;
    case Op::load_store_reg:
      return !differs[0] && !differs[1] && i.size == 4 && (s.inputs[0] + (s.inputs[1] << i.imm)) % 4 == 0;
    case Op::data_imm32:
    case Op::data_reg32: {
      if (i.sub != 0x8 && i.sub != 0xD) return false;  // ADD (CMN), SUB (CMP)
      if (i.op == Op::data_reg32 && (i.shift_type != 0 || i.imm != 0)) return false;
      if (i.rn == kPc) return false;
      if (i.setflags) {
        setter = i.op == Op::data_imm32 ? FlagSetter{0, -1, thumb_expanded_immediate(i.imm), i.sub == 0xD}
                                         : FlagSetter{0, 1, 0, i.sub == 0xD};
      }
      return true;
    }
    default: return false;
  }
}

}  // namespace

void PollPass::begin(const ThumbState& state, uint64_t cycle) {
  start_ = state;
  began_ = cycle;
  blocks_ = instructions_ = 0;
  steps_.clear();
  accesses_.clear();
  spoiled_ = false;
}

void PollPass::before(const ThumbInstruction& insn, uint32_t pc, const ThumbState& state) {
  if (spoiled_) return;
  if (!steps_.empty()) steps_.back().flags_after = packed_flags(state);  // the state after the step before
  if (steps_.size() == kMostSteps) {
    spoiled_ = true;
    return;
  }
  Step& s = steps_.emplace_back();
  s.insn = &insn;
  s.pc = pc;
  for (int k = 0; k < 3; ++k) s.inputs[k] = insn.reads[k] >= 0 ? state.r[insn.reads[k]] : 0;
  s.flags_before = packed_flags(state);
  s.itstate_before = state.itstate;
}

void PollPass::access(uint32_t address, unsigned size, uint32_t value, bool bus, bool store) {
  if (bus && store) spoiled_ = true;
  if (accesses_.size() == kMostSteps) spoiled_ = true;
  if (spoiled_) return;
  accesses_.push_back(Access{address, value, static_cast<uint8_t>(size), bus, store});
}

void PollPass::end(const ThumbState& state, uint64_t cycle) {
  if (!spoiled_ && !steps_.empty()) steps_.back().flags_after = packed_flags(state);
  finish_ = state;
  cycles_ = cycle - began_;
}

uint64_t first_pass_near_a_wrap(uint32_t u, uint32_t step) {
  if (step == 0) return UINT64_MAX;
  const bool up = step < 0x80000000u;
  const uint32_t size = up ? step : 0u - step;
  // cppcheck-suppress knownConditionTrueFalse ; a step of any size reaches here
  if (size > 2) return 1;
  const unsigned shift = size / 2;  // the step is one or two: divide by shifting
  uint64_t first = UINT64_MAX;
  for (uint32_t boundary : {0u, 0x80000000u}) {
    for (uint32_t offset : {0xFFFFFFFEu, 0xFFFFFFFFu, 0u, 1u}) {
      const uint32_t target = boundary + offset;
      const uint32_t distance = up ? target - u : u - target;
      if ((distance & shift) != 0) continue;
      uint64_t j = distance >> shift;
      if (j == 0) j = (uint64_t{1} << 32) >> shift;  // there now: next time round
      first = std::min(first, j);
    }
  }
  return first;
}

std::optional<RepeatingPass> repeating_pass(const PollPass& a, const PollPass& b) {
  if (a.spoiled() || b.spoiled() || a.steps().size() != b.steps().size() || a.accesses().size() != b.accesses().size() ||
      a.cycles() != b.cycles() || a.blocks() != b.blocks() || a.instructions() != b.instructions() || a.steps().empty())
    return std::nullopt;
  const ThumbState &s0 = a.start(), &s1 = a.finish(), &s2 = b.finish();
  if (s0.itstate != 0 || s1.itstate != 0 || s2.itstate != 0) return std::nullopt;
  if (packed_flags(s0) != packed_flags(s1) || packed_flags(s1) != packed_flags(s2)) return std::nullopt;

  RepeatingPass r;
  r.cycles = a.cycles();
  r.blocks = a.blocks();
  r.instructions = a.instructions();
  for (int i = 0; i < 15; ++i) {
    r.register_step[i] = s1.r[i] - s0.r[i];
    if (s2.r[i] - s1.r[i] != r.register_step[i]) return std::nullopt;
  }

  // The first pass (the first one recorded is pass 0) whose path may differ.
  uint64_t first_different = UINT64_MAX;
  for (size_t k = 0; k < a.steps().size(); ++k) {
    const PollPass::Step &x = a.steps()[k], &y = b.steps()[k];
    if (x.pc != y.pc || x.flags_before != y.flags_before || x.itstate_before != y.itstate_before ||
        x.flags_after != y.flags_after)
      return std::nullopt;
    bool differs[3];
    bool any = false;
    for (int o = 0; o < 3; ++o) any |= differs[o] = x.inputs[o] != y.inputs[o];
    if (!any) continue;
    std::optional<FlagSetter> setter;
    if (!carried_on(x, differs, setter)) return std::nullopt;
    if (!setter) continue;
    const uint32_t x0 = x.inputs[setter->x], x_step = y.inputs[setter->x] - x0;
    const uint32_t y0 = setter->y >= 0 ? x.inputs[setter->y] : setter->immediate;
    const uint32_t y_step = setter->y >= 0 ? y.inputs[setter->y] - y0 : 0;
    const uint32_t r0 = setter->subtract ? x0 - y0 : x0 + y0;
    const uint32_t r_step = setter->subtract ? x_step - y_step : x_step + y_step;
    if (!is_word_step(x_step) || !is_word_step(y_step) || !is_word_step(r_step)) return std::nullopt;
    first_different = std::min({first_different, first_pass_near_a_wrap(x0, x_step), first_pass_near_a_wrap(y0, y_step),
                                first_pass_near_a_wrap(r0, r_step)});
  }

  // The accesses: the same places in the same order; bus reads with the
  // same values; RAM words whose last stored value moves on by a step.
  std::map<uint32_t, std::pair<uint32_t, uint32_t>> last_stored;  // word: value in a, in b
  for (size_t k = 0; k < a.accesses().size(); ++k) {
    const PollPass::Access &x = a.accesses()[k], &y = b.accesses()[k];
    if (x.address != y.address || x.size != y.size || x.bus != y.bus || x.store != y.store) return std::nullopt;
    if (x.bus) {
      if (x.value != y.value) return std::nullopt;
      r.bus_reads.push_back({x.address, x.size, x.value});
      ++r.bus_accesses;
      continue;
    }
    if (x.store && x.value != y.value && (x.size != 4 || x.address % 4 != 0)) return std::nullopt;
    if (x.store && x.size == 4 && x.address % 4 == 0) last_stored[x.address] = {x.value, y.value};
  }
  for (const auto& [address, values] : last_stored)
    if (values.second != values.first) r.words.push_back({address, values.second - values.first});
  // A moving word is only ever read and written whole. What the pass reads
  // of the rest of RAM before writing it must hold for the next pass too.
  auto overlaps = [](const PollPass::Access& x, uint32_t address, uint32_t size) {
    return x.address < address + size && address < x.address + x.size;
  };
  for (size_t k = 0; k < b.accesses().size(); ++k) {
    const PollPass::Access &x = b.accesses()[k], &in_first = a.accesses()[k];
    if (x.bus) continue;
    const RepeatingPass::Word* moving = nullptr;
    for (const RepeatingPass::Word& w : r.words) {
      if (!overlaps(x, w.address, 4)) continue;
      if (x.address != w.address || x.size != 4) return std::nullopt;
      moving = &w;
    }
    if (x.store) continue;
    bool written_before = false;
    for (size_t e = 0; e < k && !written_before; ++e) {
      const PollPass::Access& earlier = b.accesses()[e];
      written_before = earlier.store && !earlier.bus && overlaps(x, earlier.address, earlier.size);
    }
    if (moving != nullptr) {
      // Read before the pass writes it: what the first pass left there
      // (nothing else wrote it in between), moved on by the step from what
      // the first pass read.
      if (!written_before && (x.value != last_stored[moving->address].first || x.value - in_first.value != moving->step))
        return std::nullopt;
      continue;
    }
    // The rest of RAM gave both passes the same (nothing else wrote it in between).
    if (x.value != in_first.value) return std::nullopt;
    if (!written_before) r.ram_reads.push_back({x.address, x.size, x.value});
  }
  auto by_place = [](const RepeatingPass::Read& p, const RepeatingPass::Read& q) {
    return p.address != q.address ? p.address < q.address : p.size < q.size;
  };
  auto same_place = [](const RepeatingPass::Read& p, const RepeatingPass::Read& q) { return p.address == q.address && p.size == q.size; };
  std::sort(r.bus_reads.begin(), r.bus_reads.end(), by_place);
  for (size_t k = 1; k < r.bus_reads.size(); ++k)
    if (same_place(r.bus_reads[k - 1], r.bus_reads[k]) && r.bus_reads[k - 1].value != r.bus_reads[k].value) return std::nullopt;
  r.bus_reads.erase(std::unique(r.bus_reads.begin(), r.bus_reads.end(), same_place), r.bus_reads.end());
  // Passes 0 .. first_different - 1 take the path; 0 and 1 have run.
  r.same_passes = first_different == UINT64_MAX ? UINT64_MAX : (first_different > 2 ? first_different - 2 : 0);
  return r;
}

}  // namespace sim
