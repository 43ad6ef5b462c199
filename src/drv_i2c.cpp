#include "drv_i2c.h"

#include "drv_time.h"
#include "gpio.h"
#include "i2c.h"
#include "rcc.h"

#define I2C_ADDRESS_WRITE 0xD0  // 0x68 with the write bit
#define I2C_ADDRESS_READ 0xD1   // 0x68 with the read bit
#define I2CTIMEOUT 8092         // polls for a whole transaction
#define I2CBYTETIMEOUT 2048     // polls for each received byte of i2c_readdata
#define I2CRECOVERYPULSES 18

uint32_t liberror;

static uint32_t i2ccount;

// A bounded wait for an event: once the transaction's budget is used up, a
// later wait of the same transaction ends after a single poll.
static void i2c_waitevent(uint32_t event) {
  while (I2C_StateDetect(I2C1, event) == ERROR) {
    i2ccount++;
    if (i2ccount >= I2CTIMEOUT) return;
  }
}

static void i2c_waitstop(void) {
  while (I2C1->CTLR1 & I2C_CTLR1_GENSTP) {
    i2ccount++;
    if (i2ccount >= I2CTIMEOUT) return;
  }
}

static void i2c_pins(uint16_t pins, GPIOMode_TypeDef mode, GPIOPuPd_TypeDef pull) {
  GPIO_InitPara GPIO_InitStructure;
  GPIO_InitStructure.GPIO_Pin = pins;
  GPIO_InitStructure.GPIO_Mode = mode;
  GPIO_InitStructure.GPIO_Speed = GPIO_SPEED_50MHZ;
  GPIO_InitStructure.GPIO_OType = GPIO_OTYPE_OD;
  GPIO_InitStructure.GPIO_PuPd = pull;
  GPIO_Init(GPIOB, &GPIO_InitStructure);
}

void i2c_init(void) {
  RCC_APB1PeriphClock_Enable(RCC_APB1PERIPH_I2C1, ENABLE);

  i2c_pins(GPIO_PIN_6 | GPIO_PIN_7, GPIO_MODE_IN, GPIO_PUPD_PULLUP);
  int i2cfail = 0;
  if (GPIO_ReadInputBit(GPIOB, GPIO_PIN_7) == 0) i2cfail = 1;  // a device holds the data line
  delay(10);

  // High against the pull-down means something outside pulls the line up.
  i2c_pins(GPIO_PIN_7, GPIO_MODE_IN, GPIO_PUPD_PULLDOWN);
  if (GPIO_ReadInputBit(GPIOB, GPIO_PIN_7) != 0 || i2cfail) {
    // Clock the bus until the device that holds SDA lets go of it.
    i2c_pins(GPIO_PIN_7, GPIO_MODE_IN, GPIO_PUPD_PULLUP);
    i2c_pins(GPIO_PIN_6, GPIO_MODE_OUT, GPIO_PUPD_PULLUP);
    delay(10);
    for (int i = 0; i < I2CRECOVERYPULSES; i++) {
      GPIO_WriteBit(GPIOB, GPIO_PIN_6, Bit_RESET);
      delay(25);
      GPIO_WriteBit(GPIOB, GPIO_PIN_6, Bit_SET);
      delay(5);
      if (GPIO_ReadInputBit(GPIOB, GPIO_PIN_7) != 0) break;
    }
  }

  i2c_pins(GPIO_PIN_6 | GPIO_PIN_7, GPIO_MODE_AF, GPIO_PUPD_PULLUP);
  GPIO_PinAFConfig(GPIOB, GPIO_PINSOURCE6, GPIO_AF_1);
  GPIO_PinAFConfig(GPIOB, GPIO_PINSOURCE7, GPIO_AF_1);

  I2C_InitPara I2C_InitStructure;
  I2C_InitStructure.I2C_Protocol = I2C_PROTOCOL_I2C;
  I2C_InitStructure.I2C_DutyCycle = I2C_DUTYCYCLE_2;
  I2C_InitStructure.I2C_BitRate = 400000;
  I2C_InitStructure.I2C_AddressingMode = I2C_ADDRESSING_MODE_7BIT;
  I2C_InitStructure.I2C_DeviceAddress = 0x24;
  I2C_Init(I2C1, &I2C_InitStructure);

  I2C_Enable(I2C1, ENABLE);
  I2C_Acknowledge_Enable(I2C1, DISABLE);
  I2C_NACKPosition_Enable(I2C1, I2C_NACKPOSITION_CURRENT);
}

void i2c_sendheader(void) {
  i2ccount = 0;
  while (I2C_GetBitState(I2C1, I2C_FLAG_I2CBSY)) {
    i2ccount++;
    if (i2ccount >= I2CTIMEOUT) break;
  }
  I2C_StartOnBus_Enable(I2C1, ENABLE);
  i2c_waitevent(I2C_PROGRAMMINGMODE_MASTER_SBSEND);
  I2C_GetBitState(I2C1, I2C_FLAG_SBSEND);
  I2C_SendData(I2C1, I2C_ADDRESS_WRITE);
  i2c_waitevent(I2C_PROGRAMMINGMODE_MASTER_TRANSMITTER_ADDSEND);
}

void i2c_writereg(int reg, int data) {
  i2c_sendheader();
  I2C_SendData(I2C1, static_cast<uint8_t>(reg));
  I2C_SendData(I2C1, static_cast<uint8_t>(data));
  i2c_waitevent(I2C_PROGRAMMINGMODE_MASTER_BYTE_TRANSMITTED);
  I2C_StopOnBus_Enable(I2C1, ENABLE);
  i2c_waitstop();
  if (i2ccount >= I2CTIMEOUT) liberror++;
}

int i2c_readreg(int reg) {
  i2c_sendheader();
  I2C_SendData(I2C1, static_cast<uint8_t>(reg));
  i2c_waitevent(I2C_PROGRAMMINGMODE_MASTER_BYTE_TRANSMITTED);
  I2C_StartOnBus_Enable(I2C1, ENABLE);
  i2c_waitevent(I2C_PROGRAMMINGMODE_MASTER_SBSEND);
  I2C_SendData(I2C1, I2C_ADDRESS_READ);
  i2c_waitevent(I2C_PROGRAMMINGMODE_MASTER_RECEIVER_ADDSEND);
  // The acknowledge is off: the only byte is answered with a NACK.
  i2c_waitevent(I2C_PROGRAMMINGMODE_MASTER_BYTE_RECEIVED);
  int data = I2C_ReceiveData(I2C1);
  I2C_StopOnBus_Enable(I2C1, ENABLE);
  i2c_waitstop();
  if (i2ccount >= I2CTIMEOUT) liberror++;
  return data;
}

int i2c_readdata(int reg, int *data, int size) {
  int index = 0;
  int byteerror = 0;
  int error = 0;
  i2c_sendheader();
  I2C_SendData(I2C1, static_cast<uint8_t>(reg));
  i2c_waitevent(I2C_PROGRAMMINGMODE_MASTER_BYTE_TRANSMITTED);
  I2C_StartOnBus_Enable(I2C1, ENABLE);
  i2c_waitevent(I2C_PROGRAMMINGMODE_MASTER_SBSEND);
  I2C_SendData(I2C1, I2C_ADDRESS_READ);
  I2C_Acknowledge_Enable(I2C1, ENABLE);
  i2c_waitevent(I2C_PROGRAMMINGMODE_MASTER_RECEIVER_ADDSEND);

  // Each byte has a budget of its own; the transaction's is not touched here.
  // When the transaction has already failed (its budget used up: no device
  // acknowledged the header) no byte will come, and each byte's wait ends
  // after a single poll like every other wait of a failed transaction. With a
  // full wait per byte a refused 14-byte read would last about 20 ms on the
  // chip, and the loop's period check would stop the craft for a failure the
  // sensor layer is meant to retry and ride out.
  const uint32_t bytebudget = (i2ccount >= I2CTIMEOUT) ? 1 : I2CBYTETIMEOUT;
  while (index < size) {
    uint32_t i2ccount2 = 0;
    while (I2C_StateDetect(I2C1, I2C_PROGRAMMINGMODE_MASTER_BYTE_RECEIVED) == ERROR) {
      i2ccount2++;
      if (i2ccount2 >= bytebudget) break;
    }
    if (i2ccount2 >= bytebudget) byteerror = 1;
    data[index] = I2C_ReceiveData(I2C1);
    index++;
    // One byte left: answer it with a NACK.
    if (index == size - 1) I2C_Acknowledge_Enable(I2C1, DISABLE);
  }

  I2C_StopOnBus_Enable(I2C1, ENABLE);
  i2c_waitstop();
  if (i2ccount >= I2CTIMEOUT || byteerror) {
    liberror++;
    error = 1;
  }
  I2C_Acknowledge_Enable(I2C1, DISABLE);
  return error;
}
