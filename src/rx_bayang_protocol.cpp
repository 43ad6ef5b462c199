#include "rx_bayang_protocol.h"

float rx[4];
uint8_t aux[AUXNUMBER];
uint8_t auxchange[AUXNUMBER];
int rxmode;
int failsafe;
