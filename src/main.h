// State of the main loop that other modules read or renew.
#pragma once

#include <stdint.h>

extern float looptime;          // seconds, period of the last pass
extern uint32_t lastlooptime;   // microseconds, start of the previous pass
extern int ledcommand;          // nonzero: an acknowledgement flash is requested
extern uint32_t maintime;       // microseconds, start of the current pass
extern int lowbatt;             // 1 while the battery is judged low
extern uint32_t ledcommandtime; // microseconds, start of the acknowledgement; 0 not started
