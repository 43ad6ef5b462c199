// The engine's Thumb stepper computes what the emulated core computes: each
// instruction form it runs, from many random register and flag states, on
// Unicorn and on the stepper side by side.
#include <gtest/gtest.h>

#include <unicorn/unicorn.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engines/emulated/thumb_stepper.h"

namespace {

constexpr uint32_t kCode = 0x08000000u, kRam = 0x20000000u, kRamSize = 0x1000;

// The RAM, and the code with the words after it for literal loads.
class RamAndCode : public sim::ThumbMemory {
 public:
  RamAndCode(std::vector<uint8_t>& bytes, const std::vector<uint8_t>& code) : bytes_(bytes), code_(code) {}
  bool load(uint32_t address, unsigned size, uint32_t& value) override {
    value = 0;
    if (address >= kCode && address + size <= kCode + code_.size()) {
      std::memcpy(&value, code_.data() + (address - kCode), size);
      return true;
    }
    if (address < kRam || address + size > kRam + kRamSize) return false;
    std::memcpy(&value, bytes_.data() + (address - kRam), size);
    return true;
  }
  bool store(uint32_t address, uint32_t value, unsigned size) override {
    if (address < kRam || address + size > kRam + kRamSize) return false;
    std::memcpy(bytes_.data() + (address - kRam), &value, size);
    return true;
  }

 private:
  std::vector<uint8_t>& bytes_;
  const std::vector<uint8_t>& code_;
};

// Runs `code` (one block) from the same state on both, and compares.
class Lockstep {
 public:
  Lockstep() {
    uc_open(UC_ARCH_ARM, static_cast<uc_mode>(UC_MODE_THUMB | UC_MODE_MCLASS), &uc_);
    uc_ctl_set_cpu_model(uc_, UC_CPU_ARM_CORTEX_M3);
    uc_mem_map(uc_, kCode, 0x2000, UC_PROT_READ | UC_PROT_EXEC);
    uc_mem_map(uc_, kRam, kRamSize, UC_PROT_ALL);
  }
  ~Lockstep() { uc_close(uc_); }

  // `trials` random states through the block `code`, with the words of
  // `pool` after it (at the next word boundary) for its literal loads.
  void check(const std::vector<uint16_t>& code, const std::vector<uint32_t>& pool, std::mt19937& random,
             const std::string& what, int trials) {
    std::vector<uint8_t> bytes(code.size() * 2);
    std::memcpy(bytes.data(), code.data(), bytes.size());
    auto block = sim::ThumbBlock::decode(bytes.data(), kCode, bytes.size());
    ASSERT_TRUE(block.has_value()) << what << " is not taken by the stepper";
    std::vector<uint8_t> flash = bytes;
    flash.resize((flash.size() + 3) / 4 * 4);
    for (uint32_t word : pool)
      for (int b = 0; b < 4; ++b) flash.push_back(static_cast<uint8_t>(word >> (8 * b)));
    uc_ctl_remove_cache(uc_, kCode, kCode + 0x2000);
    uc_mem_write(uc_, kCode, flash.data(), flash.size());
    for (int trial = 0; trial < trials && !::testing::Test::HasFatalFailure(); ++trial)
      check_once(*block, bytes, flash, random, what);
  }

 private:
  void check_once(const sim::ThumbBlock& block, const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& flash,
                  std::mt19937& random, const std::string& what) {
    sim::ThumbState s;
    for (int r = 0; r <= 12; ++r) s.r[r] = pick(random);
    s.r[5] = kRam + 4 * (random() % 64);  // the base of the loads and stores
    s.r[13] = kRam + 0x800;
    s.r[14] = kCode + 0x101;
    s.n = random() & 1, s.z = random() & 1, s.c = random() & 1, s.v = random() & 1;
    std::vector<uint8_t> ram(kRamSize);
    for (auto& b : ram) b = static_cast<uint8_t>(random());

    static const int ids[] = {UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2,  UC_ARM_REG_R3,  UC_ARM_REG_R4,
                              UC_ARM_REG_R5, UC_ARM_REG_R6, UC_ARM_REG_R7,  UC_ARM_REG_R8,  UC_ARM_REG_R9,
                              UC_ARM_REG_R10, UC_ARM_REG_R11, UC_ARM_REG_R12, UC_ARM_REG_SP, UC_ARM_REG_LR};
    for (int i = 0; i < 15; ++i) uc_reg_write(uc_, ids[i], &s.r[i]);
    uint32_t xpsr = (1u << 24) | (s.n ? 1u << 31 : 0) | (s.z ? 1u << 30 : 0) | (s.c ? 1u << 29 : 0) | (s.v ? 1u << 28 : 0);
    uc_reg_write(uc_, UC_ARM_REG_XPSR, &xpsr);
    uc_mem_write(uc_, kRam, ram.data(), ram.size());

    // The core runs the block's instructions and stops before the next one:
    // at the block's end, or after its last instruction (a branch taken).
    uc_emu_start(uc_, kCode | 1u, kCode + bytes.size(), 0, instructions(bytes));
    uint32_t core_pc = 0;
    uc_reg_read(uc_, UC_ARM_REG_PC, &core_pc);

    sim::ThumbState stepped = s;
    RamAndCode memory(ram, flash);
    uint32_t next = 0;
    ASSERT_TRUE(block.run(stepped, memory, next)) << what;

    for (int i = 0; i < 15; ++i) {
      uint32_t v = 0;
      uc_reg_read(uc_, ids[i], &v);
      ASSERT_EQ(stepped.r[i], v) << what << ": r" << i;
    }
    uc_reg_read(uc_, UC_ARM_REG_XPSR, &xpsr);
    ASSERT_EQ(stepped.n, (xpsr >> 31) & 1) << what << ": N";
    ASSERT_EQ(stepped.z, (xpsr >> 30) & 1) << what << ": Z";
    ASSERT_EQ(stepped.c, (xpsr >> 29) & 1) << what << ": C";
    ASSERT_EQ(stepped.v, (xpsr >> 28) & 1) << what << ": V";
    ASSERT_EQ(next, core_pc & ~1u) << what << ": next PC";
    std::vector<uint8_t> core_ram(kRamSize);
    uc_mem_read(uc_, kRam, core_ram.data(), core_ram.size());
    ASSERT_TRUE(core_ram == ram) << what << ": RAM";
  }

  // Mostly small or edge values, so that carries, overflows and zeros happen; RAM addresses for bases.
  static uint32_t pick(std::mt19937& random) {
    switch (random() % 6) {
      case 0: return random() % 8;
      case 1: return 0xFFFFFFF8u + random() % 8;
      case 2: return 0x7FFFFFF8u + random() % 16;
      case 3: return kRam + 4 * (random() % 64);
      default: return static_cast<uint32_t>(random());
    }
  }
  static size_t instructions(const std::vector<uint8_t>& bytes) {
    size_t n = 0;
    for (size_t offset = 0; offset < bytes.size(); ++n) {
      uint16_t first = static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
      offset += (first >> 11) >= 0x1D ? 4 : 2;
    }
    return n;
  }
  uc_engine* uc_ = nullptr;
};

}  // namespace

TEST(ThumbStepper, ComputesWhatTheCoreComputes) {
  struct Case {
    const char* what;
    std::vector<uint16_t> code;
    std::vector<uint32_t> pool = {};
  } cases[] = {
      {"lsls r0, r1, #22", {0x0588}},
      {"lsrs r2, r3, #5", {0x095A}},
      {"asrs r2, r3, #31", {0x17DA}},
      {"lsrs r2, r3, #32", {0x081A}},
      {"adds r3, r1, r2", {0x188B}},
      {"subs r3, r3, r1", {0x1A5B}},
      {"subs r0, r1, #0", {0x1E08}},
      {"adds r3, #1", {0x3301}},
      {"subs r3, #200", {0x3BC8}},
      {"movs r1, #5", {0x2105}},
      {"cmp r3, #0x80", {0x2B80}},
      {"ands r3, r1", {0x400B}},
      {"eors r3, r1", {0x404B}},
      {"lsls r3, r1 (register)", {0x408B}},
      {"lsrs r3, r1 (register)", {0x40CB}},
      {"asrs r3, r1 (register)", {0x410B}},
      {"adcs r0, r3", {0x4158}},
      {"sbcs r0, r3", {0x4198}},
      {"rors r3, r1", {0x41CB}},
      {"tst r3, r1", {0x420B}},
      {"negs r0, r3", {0x4258}},
      {"cmp r3, r7", {0x42BB}},
      {"cmn r3, r7", {0x42FB}},
      {"orrs r3, r1", {0x430B}},
      {"muls r3, r1", {0x434B}},
      {"bics r3, r1", {0x438B}},
      {"mvns r3, r1", {0x43CB}},
      {"add r9, r3", {0x4499}},
      {"cmp r9, r3", {0x4599}},
      {"mov r1, sl", {0x4651}},
      {"uxth r3, r3", {0xB29B}},
      {"uxtb r3, r2", {0xB2D3}},
      {"sxth r3, r2", {0xB213}},
      {"sxtb r3, r2", {0xB253}},
      {"add.w r9, r9, #1", {0xF109, 0x0901}},
      {"cmp.w r9, #2048", {0xF5B9, 0x6F00}},
      {"mov.w r1, #0x20000", {0xF44F, 0x3100}},
      {"movs.w r1, #0x80000000", {0xF05F, 0x4100}},
      {"bic.w r3, r3, #0xFF000000", {0xF023, 0x437F}},
      {"orr.w r3, r3, r2, lsl #16", {0xEA43, 0x4302}},
      {"ands.w r1, r3, r1, lsr #16", {0xEA13, 0x4111}},
      {"subs.w r2, r3, r4, asr #3", {0xEBB3, 0x02E4}},
      {"movw r5, #8091", {0xF641, 0x759B}},
      {"ldr r3, [r5] / str r3, [r5, #4]", {0x682B, 0x606B}},
      {"strb r3, [r5, #1] / ldrh r2, [r5]", {0x706B, 0x882A}},
      {"str r3, [sp, #8] / ldr r2, [sp, #8]", {0x9302, 0x9A02}},
      {"add r2, sp, #16", {0xAA04}},
      // Literals: the base is the PC of the instruction plus 4, word-aligned.
      {"ldr r3, [pc, #4] / ldr r2, [pc, #0]", {0x4B01, 0x4A00}, {0x11223344u, 0xCAFEF00Du}},
      {"ldr.w r3, [pc, #4]", {0xF8DF, 0x3004}, {0x11223344u, 0xCAFEF00Du}},
      {"ldr.w r2, [pc, #-4] (the instruction itself)", {0xF85F, 0x2004}},
      {"ldrb.w r1, [pc, #5] / ldrh.w r2, [pc, #6]", {0xF89F, 0x1005, 0xF8BF, 0x2006}, {0x8899AABBu, 0xF1E2D3C4u}},
      {"ldr.w r3, [r5, #256] / str.w r3, [r5, #12]", {0xF8D5, 0x3100, 0xF8C5, 0x300C}},
      {"ldrb.w r2, [r5, #1] / strb.w r3, [r5, #3]", {0xF895, 0x2001, 0xF885, 0x3003}},
      {"ldrh.w r2, [r5, #2] / strh.w r2, [r5, #6]", {0xF8B5, 0x2002, 0xF8A5, 0x2006}},
      {"movs r0, #8; str r3, [r5, r0]; ldr r2, [r5, r0]", {0x2008, 0x502B, 0x582A}},
      {"movs r0, #3; strb r3, [r5, r0]; ldrb r2, [r5, r0]", {0x2003, 0x542B, 0x5C2A}},
      {"movs r0, #6; strh r3, [r5, r0]; ldrh r2, [r5, r0]", {0x2006, 0x522B, 0x5A2A}},
      {"movs r0, #3; str.w r3, [r5, r0, lsl #2]; ldr.w r2, [r5, r0, lsl #2]", {0x2003, 0xF845, 0x3020, 0xF855, 0x2020}},
      {"movs r0, #5; strb.w r3, [r5, r0]; ldrh.w r2, [r5, r0, lsl #1]", {0x2005, 0xF805, 0x3000, 0xF835, 0x2010}},
      {"cmp.w r1, #65536; itete cs; ldrcs r3, [r5]; ldrcc r3, [r5, #4]; andcs.w r1, r3, r1, lsr #16; andcc r1, r3",
       {0xF5B1, 0x3F80, 0xBF2B, 0x682B, 0x686B, 0xEA03, 0x4111, 0x4019}},
      {"subs r0, r1, #0; it ne; movne r0, #1", {0x1E08, 0xBF18, 0x2001}},
      {"cbnz r0, +4", {0xB910}},
      {"cbz r0, +4", {0xB110}},
      {"bls -8", {0xD9FA}},
      {"bne +6", {0xD103}},
      {"bmi +2", {0xD401}},
      {"b -4", {0xE7FC}},
      {"bl +0x1000", {0xF001, 0xF800}},
      {"bx lr", {0x4770}},
  };
  Lockstep lockstep;
  std::mt19937 random(3);
  for (const Case& c : cases) {
    lockstep.check(c.code, c.pool, random, c.what, 300);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

TEST(ThumbStepper, LeavesBlocksWithOtherInstructionsToTheCore) {
  struct Case {
    const char* what;
    std::vector<uint16_t> code;
  } cases[] = {
      {"push {r4, lr}", {0xB510}},
      {"pop {r4, pc}", {0xBD10}},
      {"sub sp, #8", {0xB082}},
      {"mov sp, r0", {0x4685}},
      {"udiv r0, r1, r2", {0xFBB1, 0xF0F2}},
      {"a branch before the block's end", {0xD1FE, 0x2001}},
      {"an IT block running past the end", {0xBF18}},
      {"ldrsh r0, [r1, r2] (sign-extending, register offset)", {0x5E88}},
      {"ldr.w r0, [r1, sp] (SP as the offset)", {0xF851, 0x000D}},
      {"ldrsh.w r0, [r1, #2] (sign-extending)", {0xF9B1, 0x0002}},
      {"ldr.w r0, [r1, #-4] (a negative offset)", {0xF851, 0x0C04}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes(c.code.size() * 2);
    std::memcpy(bytes.data(), c.code.data(), bytes.size());
    EXPECT_FALSE(sim::thumb_steppable(bytes.data(), bytes.size())) << c.what;
  }
}
