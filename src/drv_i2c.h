// I2C master on I2C1 (SCL PB6, SDA PB7) for the motion sensor at 0x68:
// start-up bus recovery and three polled transactions with bounded waits.
#pragma once

#include <stdint.h>

extern uint32_t liberror;  // failed transactions since power-on

void i2c_init(void);
void i2c_sendheader(void);
void i2c_writereg(int reg, int data);
int i2c_readreg(int reg);
// Returns 0 on success, 1 when the transaction failed.
int i2c_readdata(int reg, int *data, int size);
