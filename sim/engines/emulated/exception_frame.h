// Exception entry and return as the Cortex-M3 performs them, on the core's
// registers and the stack in RAM: the eight-word frame (r0-r3, r12, lr, the
// return address, xPSR) pushed on the main stack, aligned to 8 bytes with
// the alignment recorded in the stacked xPSR (bit 9), LR set to the
// EXC_RETURN value, IPSR set to the exception number and the handler entered
// in Thumb state; and on return the frame popped back.
//
// The firmware runs on the main stack only (CONTROL.SPSEL stays 0).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace sim {

class UnicornCore;

inline constexpr unsigned kHardFaultException = 3;
inline constexpr uint32_t kExceptionEntryCycles = 12;  // Cortex-M3 interrupt latency, zero-wait memory

// Takes exception `number` with `return_address` stacked and `handler` (the
// vector, with its Thumb bit) entered. Returns why the core locks up instead
// (the frame does not fit in RAM, the vector is not a Thumb address), or nothing.
std::optional<std::string> enter_exception(UnicornCore& core, unsigned number, uint32_t handler,
                                           uint32_t return_address);

// Returns from an exception to what `exc_return` selects (the value the
// handler branched to). Returns why the core cannot, or nothing.
std::optional<std::string> return_from_exception(UnicornCore& core, uint32_t exc_return);

// True when `pc` is one of the EXC_RETURN values.
constexpr bool is_exception_return(uint32_t pc) { return pc >= 0xFFFFFFF0u; }

}  // namespace sim
