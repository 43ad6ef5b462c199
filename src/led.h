// Status LEDs and the blink-code failure stop.
#pragma once

#include <stdint.h>

void ledon(uint8_t val);
void ledoff(uint8_t val);
void ledflash(uint32_t period, int duty);
[[noreturn]] void failloop(int val);

extern "C" void HardFault_Handler(void);
extern "C" void MemManage_Handler(void);
extern "C" void BusFault_Handler(void);
extern "C" void UsageFault_Handler(void);
