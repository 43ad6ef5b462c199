// The firmware's stack on the emulated chip: the 1024 bytes below the top of
// RAM. The region is painted with a pattern at reset; the deepest word no
// longer holding the pattern gives the high-water mark. The engine also
// reports the stack pointer after every block that may lower it, so a stack
// that leaves its region is caught when it happens, not only by its traces.
#pragma once

#include <cstdint>

namespace sim {

class UnicornCore;

struct StackUse {
  uint32_t bottom = 0;        // lowest address of the stack region
  uint32_t top = 0;           // one past its highest address (the initial SP)
  uint32_t high_water = 0;    // bytes of the region written since reset (paint scan)
  uint32_t lowest_sp = 0;     // the lowest stack pointer seen at block boundaries
  bool overflowed = false;    // the stack pointer went below `bottom`
  uint32_t overflow_pc = 0;   // the block the core entered when that was first seen
  uint64_t overflow_at = 0;   // board cycle at which it was seen

  uint32_t size() const { return top - bottom; }
};

class StackWatch {
 public:
  static constexpr uint32_t kPaint = 0x5EA1AB1Eu;

  StackWatch(uint32_t bottom, uint32_t top) {
    use_.bottom = bottom;
    use_.top = top;
    use_.lowest_sp = top;
  }

  // Fills the stack region with the pattern.
  void paint(UnicornCore& core) const;

  // The stack pointer as a block starts.
  void see_sp(uint32_t sp, uint32_t pc, uint64_t cycle) {
    if (sp >= use_.lowest_sp) return;
    use_.lowest_sp = sp;
    if (sp < use_.bottom && !use_.overflowed) {
      use_.overflowed = true;
      use_.overflow_pc = pc;
      use_.overflow_at = cycle;
    }
  }

  // Scans the region for the deepest word that lost its paint.
  StackUse use(const UnicornCore& core) const;

 private:
  StackUse use_;
};

}  // namespace sim
