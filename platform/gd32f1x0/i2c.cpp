#include "i2c.h"

#include "reg_bits.h"

#include "rcc.h"

// Clock generation from the APB1 clock: in standard mode SCL is high and low
// for CLKC periods each; in fast mode high for CLKC and low for 2 x CLKC
// (duty 2) or high 9 x CLKC and low 16 x CLKC (duty 16:9).
void I2C_Init(I2C_TypeDef* i2c, const I2C_InitPara* init) {
  RCC_ClocksPara clocks;
  RCC_GetClocksFreq(&clocks);
  uint32_t pclk = clocks.APB1_Frequency;
  uint32_t mhz = pclk / 1000000u;

  i2c->CTLR2 = (i2c->CTLR2 & ~I2C_CTLR2_I2CCLK) | (mhz & I2C_CTLR2_I2CCLK);

  // The clock registers may only change while the controller is off.
  uint32_t enabled = i2c->CTLR1 & I2C_CTLR1_I2CEN;
  i2c->CTLR1 &= ~I2C_CTLR1_I2CEN;
  uint32_t clkr;
  uint32_t rise;
  if (init->I2C_BitRate <= 100000u) {
    uint32_t c = pclk / (init->I2C_BitRate * 2u);
    if (c < 4u) c = 4u;
    clkr = c;
    rise = mhz + 1u;  // 1000 ns
  } else {
    uint32_t c;
    if (init->I2C_DutyCycle == I2C_DUTYCYCLE_2) {
      c = pclk / (init->I2C_BitRate * 3u);
    } else {
      c = pclk / (init->I2C_BitRate * 25u);
    }
    if (c == 0u) c = 1u;
    clkr = (c & I2C_CLKR_CLKC) | I2C_CLKR_FAST | init->I2C_DutyCycle;
    rise = mhz * 300u / 1000u + 1u;  // 300 ns
  }
  i2c->CLKR = clkr;
  i2c->RTR = rise;
  i2c->CTLR1 = (i2c->CTLR1 & ~I2C_CTLR1_SMBEN) | init->I2C_Protocol | enabled;
  i2c->AR1 = init->I2C_AddressingMode | (init->I2C_DeviceAddress & 0x3FFu);
}

void I2C_Enable(I2C_TypeDef* i2c, TypeState state) { reg_enable_bits(i2c->CTLR1, I2C_CTLR1_I2CEN, state); }
void I2C_Acknowledge_Enable(I2C_TypeDef* i2c, TypeState state) { reg_enable_bits(i2c->CTLR1, I2C_CTLR1_ACKEN, state); }

void I2C_NACKPosition_Enable(I2C_TypeDef* i2c, uint32_t position) {
  i2c->CTLR1 = (i2c->CTLR1 & ~I2C_CTLR1_POAP) | (position & I2C_CTLR1_POAP);
}

void I2C_StartOnBus_Enable(I2C_TypeDef* i2c, TypeState state) { reg_enable_bits(i2c->CTLR1, I2C_CTLR1_GENSTA, state); }
void I2C_StopOnBus_Enable(I2C_TypeDef* i2c, TypeState state) { reg_enable_bits(i2c->CTLR1, I2C_CTLR1_GENSTP, state); }

void I2C_SendData(I2C_TypeDef* i2c, uint8_t data) { i2c->DTR = data; }
uint8_t I2C_ReceiveData(I2C_TypeDef* i2c) { return static_cast<uint8_t>(i2c->DTR & 0xFFu); }

ErrorStatus I2C_StateDetect(I2C_TypeDef* i2c, uint32_t event) {
  uint32_t str1 = i2c->STR1;
  uint32_t str2 = i2c->STR2;
  uint32_t state = ((str2 << 16) | (str1 & 0xFFFFu)) & 0x00FFFFFFu;
  return (state & event) == event ? SUCCESS : ERROR;
}

BitState I2C_GetBitState(I2C_TypeDef* i2c, uint32_t flag) {
  uint32_t value = (flag & 0xFFFF0000u) != 0 ? (i2c->STR2 & (flag >> 16)) : (i2c->STR1 & flag);
  return value != 0 ? Bit_SET : Bit_RESET;
}
