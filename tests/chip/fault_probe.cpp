// Test images for the emulated engine: the firmware exactly as it is, made
// to misbehave once `main` has brought up the clock, the pins and the time
// base. The link wraps time_init (-Wl,--wrap=_Z9time_initv) so that right
// after it returns the image does the one thing its FAULT_PROBE_* macro
// names. Every fault must reach the firmware's own HardFault_Handler, which
// blinks code 5; the stack probe must not fault at all. The bring-up probe
// (and the stack probe after its deep call) shows the unbound LED pattern and
// nothing else.
#include <stdint.h>

#include "led.h"

extern "C" void __real__Z9time_initv(void);

volatile uint32_t probe_sink;

namespace {

#if defined(FAULT_PROBE_STACK)
// Each level keeps 64 bytes of its own on the stack; 24 levels need more
// than the stack's 1024 bytes. The RAM below the stack is free, so on the
// chip nothing faults: only a stack watch notices.
__attribute__((noinline)) uint32_t deep(uint32_t levels) {
  volatile uint8_t frame[64];
  frame[0] = static_cast<uint8_t>(levels);
  if (levels == 0) return frame[0];
  return deep(levels - 1) + frame[0];
}
#endif

#if defined(FAULT_PROBE_STACK) || defined(FAULT_PROBE_BRING_UP)
// Clock, pins and time base up, then the unbound LED pattern for ever: the
// firmware's own code with nothing else in the loop.
[[noreturn]] void bring_up_pattern() {
  for (;;) ledflash(100000, 12);
}
#endif

void misbehave() {
#if defined(FAULT_PROBE_UNDEFINED)
  __asm__ volatile("udf #0x42");
#elif defined(FAULT_PROBE_UNMAPPED_READ)
  (void)*reinterpret_cast<volatile uint32_t*>(0x10000000u);
#elif defined(FAULT_PROBE_UNMAPPED_WRITE)
  *reinterpret_cast<volatile uint32_t*>(0x30000000u) = 1;
#elif defined(FAULT_PROBE_UNMAPPED_FETCH)
  reinterpret_cast<void (*)(void)>(0x10000001u)();
#elif defined(FAULT_PROBE_FLASH_WRITE)
  *reinterpret_cast<volatile uint32_t*>(0x08001000u) = 0;
#elif defined(FAULT_PROBE_BUS_ERROR)
  // Inside the peripheral region, where the chip has nothing.
  (void)*reinterpret_cast<volatile uint32_t*>(0x5FFFF000u);
#elif defined(FAULT_PROBE_STACK)
  probe_sink = deep(24);
  bring_up_pattern();
#elif defined(FAULT_PROBE_BRING_UP)
  bring_up_pattern();
#else
#error "no FAULT_PROBE_* kind given"
#endif
}

}  // namespace

extern "C" void __wrap__Z9time_initv(void) {
  __real__Z9time_initv();
  misbehave();
}
