// What the reset handler runs before the C++ run-time is set up: the clock
// tree back to its reset state, then the 48 MHz system clock.
#pragma once

extern "C" void System_Init(void);
void Set_SysClockTo48(void);
