#include "engines/emulated/delay_loop.h"

#include "engines/emulated/cortex_m3_timing.h"
#include "engines/emulated/elf_image.h"
#include "memory_map.h"

namespace sim {

namespace {

constexpr uint32_t kZ = 1u << 30, kN = 1u << 31, kC = 1u << 29;

uint16_t halfword(const std::vector<uint8_t>& flash, uint32_t offset) {
  return static_cast<uint16_t>(flash[offset] | (flash[offset + 1] << 8));
}

// The loop at `offset` into the flash, if the five instructions there are it.
std::optional<DelayLoop> match(const std::vector<uint8_t>& flash, uint32_t offset) {
  uint16_t ldr = halfword(flash, offset), subs = halfword(flash, offset + 2), str = halfword(flash, offset + 4);
  uint16_t cmp = halfword(flash, offset + 6), bne = halfword(flash, offset + 8);
  if ((ldr & 0xF800) != 0x9800 || (str & 0xF800) != 0x9000 || (ldr & 0xFF) != (str & 0xFF)) return std::nullopt;
  int a = (ldr >> 8) & 7, b = (str >> 8) & 7;
  if (a == b || subs != (0x1E40 | (a << 3) | b) || cmp != (0x2800 | (a << 8))) return std::nullopt;
  // bne back to the ldr: the target is the branch's address + 4 + 2 * imm8.
  if ((bne & 0xFF00) != 0xD100 || static_cast<int8_t>(bne & 0xFF) != -6) return std::nullopt;
  DelayLoop loop;
  loop.start = FLASH_BASE + offset;
  loop.end = loop.start + 10;
  loop.slot = (ldr & 0xFFu) * 4;
  loop.loaded = a;
  loop.decremented = b;
  loop.last_pass_cycles = time_block(flash.data() + offset, 10).cycles;
  loop.pass_cycles = loop.last_pass_cycles + kBranchRefillCycles;
  return loop;
}

}  // namespace

std::optional<DelayLoop> find_delay_loop(const ElfImage& image) {
  // delay(uint32_t): uint32_t is `unsigned long` for the chip, `unsigned int` elsewhere.
  std::optional<ElfSymbol> delay;
  for (const char* name : {"_Z5delaym", "_Z5delayj", "delay"}) {
    if ((delay = image.symbol(name)) && delay->is_function) break;
  }
  if (!delay || !delay->is_function) return std::nullopt;
  const std::vector<uint8_t>& flash = image.flash();
  uint32_t begin = delay->address - FLASH_BASE, end = begin + delay->size;
  if (begin >= flash.size() || end > flash.size()) return std::nullopt;
  for (uint32_t offset = begin; offset + 10 <= end; offset += 2) {
    if (auto loop = match(flash, offset)) return loop;
  }
  return std::nullopt;
}

DelayPasses delay_passes(const DelayLoop& loop, uint32_t counter, uint64_t budget) {
  uint64_t total = uint64_t{counter} + 1;
  uint64_t started = (budget + loop.pass_cycles - 1) / loop.pass_cycles;  // passes starting before the budget ends
  DelayPasses p;
  p.passes = started < total ? (started == 0 ? 1 : started) : total;
  p.finished = p.passes == total;
  p.cycles = p.finished ? (total - 1) * loop.pass_cycles + loop.last_pass_cycles : p.passes * loop.pass_cycles;
  // The last pass loaded counter - (passes - 1) and stored one less.
  p.loaded = static_cast<uint32_t>(counter - (p.passes - 1));
  p.decremented = static_cast<uint32_t>(p.loaded - 1u);
  p.counter = p.decremented;
  p.flags = kC | (p.loaded == 0 ? kZ : 0u) | (p.loaded & kN);
  return p;
}

}  // namespace sim
