#include "engines/emulated/thumb_calls.h"

#include "engines/emulated/cortex_m3_timing.h"
#include "engines/emulated/elf_image.h"
#include "memory_map.h"

namespace sim {

// BL (encoding T1): 11110 S imm10, then 11 J1 1 J2 imm11; the offset is
// S:I1:I2:imm10:imm11:0 with I1 = NOT(J1 XOR S), I2 = NOT(J2 XOR S), from the
// instruction's address + 4.
bool thumb_bl_target(uint16_t first, uint16_t second, uint32_t address, uint32_t& target) {
  if ((first & 0xF800) != 0xF000 || (second & 0xD000) != 0xD000) return false;
  uint32_t s = (first >> 10) & 1u, j1 = (second >> 13) & 1u, j2 = (second >> 11) & 1u;
  uint32_t i1 = ~(j1 ^ s) & 1u, i2 = ~(j2 ^ s) & 1u;
  uint32_t offset = (s << 24) | (i1 << 23) | (i2 << 22) | ((first & 0x3FFu) << 12) | ((second & 0x7FFu) << 1);
  if (s) offset |= 0xFE000000u;  // sign extension of the 25-bit offset
  target = address + 4 + offset;
  return true;
}

std::vector<uint32_t> thumb_calls(const ElfImage& image, const ElfSymbol& caller, const ElfSymbol& callee) {
  std::vector<uint32_t> calls;
  const std::vector<uint8_t>& flash = image.flash();
  uint32_t begin = caller.address - FLASH_BASE, end = begin + caller.size;
  if (begin >= flash.size() || end > flash.size()) return calls;
  auto halfword = [&](uint32_t offset) { return static_cast<uint16_t>(flash[offset] | (flash[offset + 1] << 8)); };
  for (uint32_t offset = begin; offset + 2 <= end;) {
    uint16_t first = halfword(offset);
    if (!is_wide_thumb(first)) {
      offset += 2;
      continue;
    }
    if (offset + 4 > end) break;
    uint32_t target = 0;
    if (thumb_bl_target(first, halfword(offset + 2), FLASH_BASE + offset, target) && target == callee.address)
      calls.push_back(FLASH_BASE + offset);
    offset += 4;
  }
  return calls;
}

}  // namespace sim
