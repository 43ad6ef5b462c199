// Where one function of an image calls another: the addresses of its
// Thumb-2 BL instructions to the callee, found in its code.
#pragma once

#include <cstdint>
#include <vector>

namespace sim {

class ElfImage;
struct ElfSymbol;

// The BL instructions in `caller` whose target is `callee`, in address order.
std::vector<uint32_t> thumb_calls(const ElfImage& image, const ElfSymbol& caller, const ElfSymbol& callee);

// The target of the 32-bit BL made of `first` and `second` at `address`, if it is one.
bool thumb_bl_target(uint16_t first, uint16_t second, uint32_t address, uint32_t& target);

}  // namespace sim
