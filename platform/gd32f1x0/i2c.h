// I2C controller: register block and the master operations the firmware calls.
#pragma once

#include "memory_map.h"
#include "reg.h"
#include "types.h"

struct I2C_TypeDef {
  Reg32 CTLR1;  // 0x00 control 1: enable, start, stop, acknowledge, acknowledge position
  Reg32 CTLR2;  // 0x04 control 2: peripheral clock frequency in MHz, interrupts, DMA
  Reg32 AR1;    // 0x08 own address 1
  Reg32 AR2;    // 0x0C own address 2
  Reg32 DTR;    // 0x10 data
  Reg32 STR1;   // 0x14 status 1: transfer flags
  Reg32 STR2;   // 0x18 status 2: bus and mode flags
  Reg32 CLKR;   // 0x1C clock control: SCL period, fast mode, duty cycle
  Reg32 RTR;    // 0x20 maximum rise time
};
#define I2C1 PERIPH(I2C_TypeDef, I2C1_BASE)

// CTLR1
#define I2C_CTLR1_I2CEN (1u << 0)
#define I2C_CTLR1_SMBEN (1u << 1)
#define I2C_CTLR1_GENSTA (1u << 8)  // start condition request
#define I2C_CTLR1_GENSTP (1u << 9)  // stop condition request
#define I2C_CTLR1_ACKEN (1u << 10)  // acknowledge received bytes
#define I2C_CTLR1_POAP (1u << 11)   // acknowledge bit applies to the next byte instead of the current one
#define I2C_CTLR1_SRESET (1u << 15)
// CTLR2
#define I2C_CTLR2_I2CCLK 0x3Fu  // peripheral clock in MHz
// AR1
#define I2C_AR1_ADDFORMAT (1u << 15)  // 10-bit own address
// CLKR
#define I2C_CLKR_CLKC 0x0FFFu
#define I2C_CLKR_DTCY (1u << 14)  // fast mode duty cycle 16:9 instead of 2:1
#define I2C_CLKR_FAST (1u << 15)

// STR1 flags
#define I2C_STR1_SBSEND (1u << 0)   // start condition sent
#define I2C_STR1_ADDSEND (1u << 1)  // address sent and acknowledged
#define I2C_STR1_BTC (1u << 2)      // byte transfer finished
#define I2C_STR1_STPDET (1u << 4)
#define I2C_STR1_RBNE (1u << 6)     // receive buffer not empty
#define I2C_STR1_TBE (1u << 7)      // transmit buffer empty
#define I2C_STR1_BE (1u << 8)       // bus error
#define I2C_STR1_LOSTARB (1u << 9)
#define I2C_STR1_AE (1u << 10)      // acknowledge error: no acknowledge received
#define I2C_STR1_RXORE (1u << 11)
// STR2 flags
#define I2C_STR2_MASTER (1u << 0)
#define I2C_STR2_I2CBSY (1u << 1)
#define I2C_STR2_TRS (1u << 2)  // transmitter

// Flags for I2C_GetBitState: STR1 flags as they are, STR2 flags in the upper half.
#define I2C_FLAG_SBSEND I2C_STR1_SBSEND
#define I2C_FLAG_ADDSEND I2C_STR1_ADDSEND
#define I2C_FLAG_BTC I2C_STR1_BTC
#define I2C_FLAG_RBNE I2C_STR1_RBNE
#define I2C_FLAG_TBE I2C_STR1_TBE
#define I2C_FLAG_AE I2C_STR1_AE
#define I2C_FLAG_MASTER (I2C_STR2_MASTER << 16)
#define I2C_FLAG_I2CBSY (I2C_STR2_I2CBSY << 16)
#define I2C_FLAG_TRS (I2C_STR2_TRS << 16)

// Master events: STR2 in the upper half, STR1 in the lower half; an event has
// happened when all its flags are set.
#define I2C_PROGRAMMINGMODE_MASTER_SBSEND 0x00030001u
#define I2C_PROGRAMMINGMODE_MASTER_TRANSMITTER_ADDSEND 0x00070082u
#define I2C_PROGRAMMINGMODE_MASTER_BYTE_TRANSMITTED 0x00070084u
#define I2C_PROGRAMMINGMODE_MASTER_RECEIVER_ADDSEND 0x00030002u
#define I2C_PROGRAMMINGMODE_MASTER_BYTE_RECEIVED 0x00030040u

#define I2C_PROTOCOL_I2C 0u
#define I2C_PROTOCOL_SMBUS I2C_CTLR1_SMBEN
#define I2C_DUTYCYCLE_2 0u            // fast mode: low period twice the high period
#define I2C_DUTYCYCLE_16_9 I2C_CLKR_DTCY
#define I2C_ADDRESSING_MODE_7BIT 0u
#define I2C_ADDRESSING_MODE_10BIT I2C_AR1_ADDFORMAT
#define I2C_NACKPOSITION_CURRENT 0u
#define I2C_NACKPOSITION_NEXT I2C_CTLR1_POAP

struct I2C_InitPara {
  uint32_t I2C_Protocol;
  uint32_t I2C_DutyCycle;
  uint32_t I2C_BitRate;  // bits per second, up to 400000
  uint32_t I2C_AddressingMode;
  uint32_t I2C_DeviceAddress;  // own address register value
};

void I2C_Init(I2C_TypeDef* i2c, const I2C_InitPara* init);
void I2C_Enable(I2C_TypeDef* i2c, TypeState state);
void I2C_Acknowledge_Enable(I2C_TypeDef* i2c, TypeState state);
void I2C_NACKPosition_Enable(I2C_TypeDef* i2c, uint32_t position);
void I2C_StartOnBus_Enable(I2C_TypeDef* i2c, TypeState state);
void I2C_StopOnBus_Enable(I2C_TypeDef* i2c, TypeState state);
void I2C_SendData(I2C_TypeDef* i2c, uint8_t data);
uint8_t I2C_ReceiveData(I2C_TypeDef* i2c);
// Reads STR1 and then STR2 (the pair of reads that clears the address flag)
// and tells whether every flag of `event` is set.
ErrorStatus I2C_StateDetect(I2C_TypeDef* i2c, uint32_t event);
BitState I2C_GetBitState(I2C_TypeDef* i2c, uint32_t flag);
