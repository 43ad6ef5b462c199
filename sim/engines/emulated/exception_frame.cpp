/*
 * Moves the emulated core into an exception handler and back by editing its registers and its
 * stack memory. Entry stores eight words below the stack pointer and leaves in LR the value the
 * handler later branches to; return checks that value, reloads the words and undoes the alignment.
 * Both make their checks before changing anything, so a call that hands back a reason leaves the
 * core as it was.
 */
#include "engines/emulated/exception_frame.h"

#include <string>

#include "engines/emulated/emulated_chip_map.h"
#include "engines/emulated/unicorn_core.h"
#include "memory_map.h"

namespace sim {

namespace {

constexpr uint32_t kFrameBytes = 32;
constexpr uint32_t kStackAlignBit = 1u << 9;
using emulated_chip::hex;
using emulated_chip::kThumbBit;

constexpr uint32_t kStackedFlagsMask = 0xF8000000u;  // N Z C V Q
constexpr uint32_t kReturnToThread = 0xFFFFFFF9u, kReturnToHandler = 0xFFFFFFF1u;

const int kStackedRegisters[] = {UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2, UC_ARM_REG_R3, UC_ARM_REG_R12, UC_ARM_REG_LR};

// The highest address accepted is 32 bytes below the end of RAM, where a frame just fits.
bool frame_in_ram(uint32_t sp) { return sp >= SRAM_BASE && sp <= SRAM_BASE + SRAM_SIZE - kFrameBytes; }

}  // namespace

std::optional<std::string> enter_exception(UnicornCore& core, unsigned number, uint32_t handler,
                                           uint32_t return_address) {
  uint32_t xpsr = core.reg(UC_ARM_REG_XPSR);
  uint32_t sp = core.reg(UC_ARM_REG_SP);
  // The frame starts on an 8-byte boundary (CCR.STKALIGN is set out of reset).
  uint32_t realigned = sp & 4u;
  // With sp 0x20000FFC, subtracting 32 gives 0x20000FDC and rounding down gives 0x20000FD8; bit 9
  // is then stacked so that the return adds the 4 bytes back.
  uint32_t frame_at = (sp - kFrameBytes) & ~7u;
  if (!frame_in_ram(frame_at)) return "the exception frame at " + hex(frame_at) + " is outside RAM";
  if (!(handler & 1u)) return "the vector " + hex(handler) + " of exception " + std::to_string(number) + " is not a Thumb address";

  uint32_t frame[8];
  for (int i = 0; i < 6; ++i) frame[i] = core.reg(kStackedRegisters[i]);
  frame[6] = return_address & ~1u;
  frame[7] = (xpsr & ~kStackAlignBit) | (realigned ? kStackAlignBit : 0u);
  core.write(frame_at, frame, sizeof frame);

  // A nonzero exception number means that a handler was interrupted, which decides the EXC_RETURN
  // value.
  bool from_handler = (xpsr & 0x1FFu) != 0;
  core.set_reg(UC_ARM_REG_SP, frame_at);
  core.set_reg(UC_ARM_REG_LR, from_handler ? kReturnToHandler : kReturnToThread);
  core.set_reg(UC_ARM_REG_XPSR, (xpsr & kStackedFlagsMask) | kThumbBit | number);  // IT state cleared
  core.set_reg(UC_ARM_REG_PC, handler | 1u);
  return std::nullopt;
}

std::optional<std::string> return_from_exception(UnicornCore& core, uint32_t exc_return) {
  if ((exc_return | 1u) != kReturnToThread && (exc_return | 1u) != kReturnToHandler)
    return "exception return " + hex(exc_return) + " to the process stack, which the firmware does not use";
  uint32_t sp = core.reg(UC_ARM_REG_SP);
  if (!frame_in_ram(sp)) return "the exception frame at " + hex(sp) + " is outside RAM";
  uint32_t frame[8];
  core.read(sp, frame, sizeof frame);
  for (int i = 0; i < 6; ++i) core.set_reg(kStackedRegisters[i], frame[i]);
  core.set_reg(UC_ARM_REG_SP, sp + kFrameBytes + ((frame[7] & kStackAlignBit) ? 4u : 0u));
  // The interrupted context's exception number comes back with this word; exc_return is only
  // checked, not used to choose the mode.
  core.set_reg(UC_ARM_REG_XPSR, frame[7] & ~kStackAlignBit);
  core.set_reg(UC_ARM_REG_PC, frame[6] | 1u);
  return std::nullopt;
}

}  // namespace sim
