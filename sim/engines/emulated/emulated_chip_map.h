// Where things are on the emulated chip, and small helpers the engine's
// files share.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace sim::emulated_chip {

inline constexpr uint32_t kPeripheralBase = 0x40000000u, kPeripheralSize = 0x20000000u;
inline constexpr uint32_t kCoreBase = 0xE0000000u, kCoreSize = 0x00100000u;
inline constexpr uint32_t kStackBytes = 1024;
inline constexpr uint32_t kFlagsMask = 0xF0000000u;  // N Z C V
inline constexpr uint32_t kThumbBit = 1u << 24;

inline std::string hex(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", v);
  return buf;
}

inline uint32_t word_at(const std::vector<uint8_t>& bytes, uint32_t offset) {
  uint32_t v;
  std::memcpy(&v, bytes.data() + offset, 4);
  return v;
}

}  // namespace sim::emulated_chip
