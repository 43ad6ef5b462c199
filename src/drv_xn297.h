// XN297 radio transceiver frames over the bit-banged SPI (the nRF24L01-style
// command set): register write, one-byte command, payload read and the
// receive address of pipe 0.
#pragma once

void xn_writereg(int reg, int val);
int xn_command(int command);
void xn_readpayload(int* data, int size);
void xn_writerxaddress(int* addr);
