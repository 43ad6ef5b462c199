#include "led.h"

#include "defines.h"
#include "drv_pwm.h"
#include "drv_time.h"
#include "gpio.h"

// LED 1 (PA6) lights when driven low, LED 2 (PF0) when driven high.
void ledon(uint8_t val) {
  if (val & 1) GPIO_WriteBit(GPIOA, GPIO_PIN_6, Bit_RESET);
  if (val & 2) GPIO_WriteBit(GPIOF, GPIO_PIN_0, Bit_SET);
}

void ledoff(uint8_t val) {
  if (val & 1) GPIO_WriteBit(GPIOA, GPIO_PIN_6, Bit_SET);
  if (val & 2) GPIO_WriteBit(GPIOF, GPIO_PIN_0, Bit_RESET);
}

// Dark for the first duty/16 of each period (the boundary itself dark), lit for the rest.
void ledflash(uint32_t period, int duty) {
  uint32_t time = gettime();
  uint32_t phase = time % period;
  uint32_t threshold = (period * static_cast<uint32_t>(duty)) >> 4;
  if (phase > threshold) {
    ledon(LEDALL);
  } else {
    ledoff(LEDALL);
  }
}

// Motors off, then `val` blinks of about 0.5 s on and 0.5 s off, a pause of
// about 4 s, for ever. Only busy waits: it works from a fault handler.
void failloop(int val) {
  for (int i = 0; i <= 3; i++) pwm_set(i, 0);
  while (1) {
    for (int i = 0; i < val; i++) {
      ledon(255);
      delay(200000);
      ledoff(255);
      delay(200000);
    }
    delay(1600000);
  }
}

extern "C" void HardFault_Handler(void) { failloop(5); }
extern "C" void MemManage_Handler(void) { failloop(5); }
extern "C" void BusFault_Handler(void) { failloop(5); }
extern "C" void UsageFault_Handler(void) { failloop(5); }
