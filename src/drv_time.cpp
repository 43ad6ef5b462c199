#include "drv_time.h"

#include "core.h"
#include "reg.h"

uint32_t globalticks;
uint32_t lastticks;

// SysTick at the core clock / 8 (6 MHz), lowest priority, interrupt on.
static inline uint32_t SysTick_Config2(uint32_t ticks) {
  SysTick->LOAD = ticks;
  SCB->SHPR3 = (SCB->SHPR3 & ~(0xFFu << SCB_SHPR3_SYSTICK_SHIFT)) | (0xF0u << SCB_SHPR3_SYSTICK_SHIFT);
  SysTick->VAL = 0;
  SysTick->CTRL = SysTick_CTRL_TICKINT | SysTick_CTRL_ENABLE;
  return 0;
}

void time_init(void) { SysTick_Config2(5999999); }

uint32_t time_update(void) {
  uint32_t maxticks = SysTick->LOAD;
  uint32_t ticks = SysTick->VAL;
  uint32_t elapsedticks;
  if (ticks < lastticks) {
    elapsedticks = lastticks - ticks;
  } else {
    // the counter reloaded once since the last call
    elapsedticks = lastticks + (maxticks - ticks);
  }
  lastticks = ticks;
  globalticks = globalticks + elapsedticks / 6 + 3;
  return globalticks;
}

uint32_t gettime(void) { return time_update(); }

void delay(uint32_t data) {
  if (busy_wait_hook(data)) return;  // the board has charged the wait (host builds only)
  volatile uint32_t count = data * 16;
  while (count--) {
  }
}

extern "C" void SysTick_Handler(void) {}
