// Faults: how they read, and the core entering its HardFault handler (or
// locking up).
#include "engines/emulated/emulated_engine.h"

#include <cstdio>

#include "engines/emulated/emulated_chip_map.h"
#include "engines/emulated/exception_frame.h"

namespace sim {

using namespace emulated_chip;

std::string Fault::describe() const {
  std::string what;
  switch (kind) {
    case Kind::undefined_instruction: what = "undefined instruction"; break;
    case Kind::unmapped_fetch: what = "instruction fetch from " + hex(address) + ", outside the memory map"; break;
    case Kind::unmapped_read: what = "read from " + hex(address) + ", outside the memory map"; break;
    case Kind::unmapped_write: what = "write to " + hex(address) + ", outside the memory map"; break;
    case Kind::flash_write: what = "plain store to flash at " + hex(address); break;
    case Kind::bus_error: what = "bus error: " + detail; break;
  }
  char when[48];
  std::snprintf(when, sizeof when, " at pc %s", hex(pc).c_str());
  std::string where = function.empty() ? "" : " in " + function;
  char time[32];
  std::snprintf(time, sizeof time, ", %.6f s", to_seconds(at));
  return what + when + where + time;
}

void EmulatedEngine::lock_up(const std::string& why) {
  locked_up_ = true;
  lockup_reason_ = why;
}

// Enters the image's HardFault handler as the core does; a fault while in a
// handler already (or an entry that cannot be made) locks the core up.
void EmulatedEngine::take_fault(Fault fault) {
  fault.at = board_.clock.now();
  fault.function = image_.function_at(fault.pc);
  faults_.push_back(fault);
  uint32_t ipsr = core_.reg(UC_ARM_REG_XPSR) & 0x1FFu;
  if (ipsr != 0) {
    lock_up(fault.describe() + ", in the handler of exception " + std::to_string(ipsr));
    return;
  }
  board_.clock.advance(kExceptionEntryCycles);
  uint32_t handler = word_at(image_.flash(), 4 * kHardFaultException);
  if (auto why = enter_exception(core_, kHardFaultException, handler, fault.pc)) lock_up(fault.describe() + ": " + *why);
}

}  // namespace sim
