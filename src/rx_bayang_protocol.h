// Bayang receiver: binding, hopping, decoding and failsafe.
#pragma once

#include <stdint.h>

#define AUXNUMBER 12

// Centre of the 10-bit stick range.
#define CHANOFFSET 512

extern float rx[4];                   // roll, pitch, yaw -1..+1; throttle 0..1
extern uint8_t aux[AUXNUMBER];        // switch channels, 0 or 1
extern uint8_t auxchange[AUXNUMBER];  // 1 where a switch changed in the last packet
extern int rxmode;                    // 0 binding, 123 bound
extern int failsafe;                  // 1 after more than a second without a valid packet

extern int chan;                      // index into rfchannel of the tuned channel
extern uint8_t rfchannel[4];          // hopping channels from the bind packet
extern uint32_t lastrxtime;           // last payload read or time-out hop, us
extern uint32_t failsafetime;         // payload read of the last valid data packet, us
extern uint8_t lastaux[AUXNUMBER];    // aux at the previous decoded data packet
extern int rxdata[15];                // the last payload read, one byte per entry

void rx_init(void);
void checkrx(void);
uint8_t checkpacket(void);
int decodepacket(void);
float packettodata(const int* data);
void nextchannel(void);
