// Start-up code of the GD32F130: the vector table and the reset handler.
//
// After reset the core loads the stack pointer from the first word of the
// table and jumps to `Reset_Handler`. The reset handler sets up the clock
// (`System_Init`), reloads the stack pointer, copies the initialised globals
// from flash, zeroes the others, runs the static constructors and enters
// `main`. `System_Init` runs before the globals are set up, so neither it nor
// anything it calls may rely on a global.
#include <stdint.h>

#include "system.h"

// Symbols of the linker script (gd32f130.ld).
extern "C" {
extern uint32_t _stack_top[];
extern uint32_t _sidata[];
extern uint32_t _sdata[];
extern uint32_t _edata[];
extern uint32_t _sbss[];
extern uint32_t _ebss[];
// NOLINTBEGIN(bugprone-reserved-identifier): the names the toolchain gives the constructor table
extern void (*__init_array_start[])(void);
extern void (*__init_array_end[])(void);
// NOLINTEND(bugprone-reserved-identifier)
}

// Handlers the firmware defines: the fault handlers enter the blink-code stop,
// the SysTick handler of the time base is empty.
extern "C" void HardFault_Handler(void);
extern "C" void MemManage_Handler(void);
extern "C" void BusFault_Handler(void);
extern "C" void UsageFault_Handler(void);
extern "C" void SysTick_Handler(void);

extern "C" void Reset_Handler(void);
extern "C" void Default_Handler(void);
extern "C" void startup_init_globals(void);

namespace {

using Handler = void (*)(void);

// Exceptions of the Cortex-M3 core after the initial stack pointer (vectors 1 to 15).
constexpr unsigned kCoreVectors = 15;
// Peripheral interrupt vectors (IRQ 0 onwards), as many as the GD32F1x0
// family has. The firmware enables none of them.
constexpr unsigned kPeripheralVectors = 52;

struct PeripheralVectors {
  Handler entries[kPeripheralVectors];
};

struct VectorTable {
  uint32_t* initial_sp;
  Handler core[kCoreVectors];
  PeripheralVectors peripheral;
};
static_assert(sizeof(VectorTable) == 4 * (1 + kCoreVectors + kPeripheralVectors), "one word per vector");

constexpr PeripheralVectors all_default() {
  PeripheralVectors v{};
  for (Handler& h : v.entries) h = Default_Handler;
  return v;
}

}  // namespace

extern "C" void Default_Handler(void) {
  // An unexpected exception or interrupt stops here; the asm statement keeps
  // the loop from being a loop without side effects.
  for (;;) __asm__ volatile("");
}

__attribute__((section(".isr_vector"), used)) const VectorTable vector_table = {
    _stack_top,
    {
        Reset_Handler,       // 1  reset
        Default_Handler,     // 2  NMI
        HardFault_Handler,   // 3  hard fault
        MemManage_Handler,   // 4  memory management fault
        BusFault_Handler,    // 5  bus fault
        UsageFault_Handler,  // 6  usage fault
        nullptr,             // 7  reserved
        nullptr,             // 8  reserved
        nullptr,             // 9  reserved
        nullptr,             // 10 reserved
        Default_Handler,     // 11 SVCall
        Default_Handler,     // 12 debug monitor
        nullptr,             // 13 reserved
        Default_Handler,     // 14 PendSV
        SysTick_Handler,     // 15 SysTick
    },
    all_default(),
};

namespace {
uint32_t bytes_between(const void* begin, const void* end) {
  return reinterpret_cast<uintptr_t>(end) - reinterpret_cast<uintptr_t>(begin);
}
}  // namespace

// Copies the initialised globals from flash and zeroes the others, a word at a
// time (the linker script aligns both ranges to words), then runs the static
// constructors. The globals are written through volatile pointers so that the
// compiler keeps the loops rather than calling memcpy and memset: nothing of
// the C library runs before its own globals are in place.
extern "C" void startup_init_globals(void) {
  volatile uint32_t* data = _sdata;
  const uint32_t data_words = bytes_between(_sdata, _edata) / 4;
  for (uint32_t i = 0; i < data_words; ++i) data[i] = _sidata[i];

  volatile uint32_t* bss = _sbss;
  const uint32_t bss_words = bytes_between(_sbss, _ebss) / 4;
  for (uint32_t i = 0; i < bss_words; ++i) bss[i] = 0;

  const uint32_t constructors = bytes_between(__init_array_start, __init_array_end) / sizeof(Handler);
  for (uint32_t i = 0; i < constructors; ++i) __init_array_start[i]();
}

// Globals with a destructor register it at construction. `main` never
// returns, so no destructor ever runs: registering is a no-op, which keeps the
// C library's exit machinery (and its RAM) out of the image.
extern "C" {
// NOLINTBEGIN(bugprone-reserved-identifier): the names the C++ ABI for ARM gives these two
void* __dso_handle = nullptr;
int __aeabi_atexit(void*, void (*)(void*), void*) { return 0; }
// NOLINTEND(bugprone-reserved-identifier)
}

// Written in assembler because it moves the stack pointer: no compiled code
// may have a frame on the stack at that moment. `main` is entered with a fresh
// stack; should it ever return, the core waits here for ever.
extern "C" __attribute__((naked, noreturn)) void Reset_Handler(void) {
  __asm__(
      "bl System_Init\n"
      "ldr r0, =_stack_top\n"
      "mov sp, r0\n"
      "bl startup_init_globals\n"
      "bl main\n"
      "1: b 1b\n"
      ".ltorg\n");
}
