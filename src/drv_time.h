// Microsecond time base built on the SysTick down-counter, and the busy wait.
#pragma once

#include <stdint.h>

void time_init(void);
extern uint32_t globalticks;  // microseconds since time_init
extern uint32_t lastticks;    // SysTick value at the previous call

uint32_t time_update(void);
uint32_t gettime(void);
void delay(uint32_t data);

extern "C" void SysTick_Handler(void);
