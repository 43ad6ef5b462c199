// Bayang receiver: binding, hopping, decoding and failsafe.
#pragma once

#include <stdint.h>

#define AUXNUMBER 12

extern float rx[4];                   // roll, pitch, yaw -1..+1; throttle 0..1
extern uint8_t aux[AUXNUMBER];        // switch channels, 0 or 1
extern uint8_t auxchange[AUXNUMBER];  // 1 where a switch changed in the last packet
extern int rxmode;                    // 0 binding, 123 bound
extern int failsafe;                  // 1 after more than a second without a valid packet
