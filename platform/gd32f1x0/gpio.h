// General-purpose I/O ports: register block and the operations the firmware calls.
#pragma once

#include "memory_map.h"
#include "reg.h"
#include "types.h"

struct GPIO_TypeDef {
  Reg32 CTLR;   // 0x00 mode, two bits per pin: 0 input, 1 output, 2 alternate function, 3 analog
  Reg32 OMODE;  // 0x04 output type, one bit per pin: 0 push-pull, 1 open-drain
  Reg32 OSPD;   // 0x08 output speed, two bits per pin
  Reg32 PUD;    // 0x0C pull resistors, two bits per pin: 0 none, 1 pull-up, 2 pull-down
  Reg32 DIR;    // 0x10 input levels (read only)
  Reg32 DOR;    // 0x14 output levels
  Reg32 BOR;    // 0x18 bit operate: low half sets pins, high half clears them (write only)
  Reg32 LOCKR;  // 0x1C configuration lock
  Reg32 AFR0;   // 0x20 alternate function of pins 0..7, four bits per pin
  Reg32 AFR1;   // 0x24 alternate function of pins 8..15
  Reg32 BCR;    // 0x28 bit clear: clears the pins written (write only)
};
#define GPIOA PERIPH(GPIO_TypeDef, GPIOA_BASE)
#define GPIOB PERIPH(GPIO_TypeDef, GPIOB_BASE)
#define GPIOF PERIPH(GPIO_TypeDef, GPIOF_BASE)

#define GPIO_PIN_0 0x0001u
#define GPIO_PIN_1 0x0002u
#define GPIO_PIN_2 0x0004u
#define GPIO_PIN_3 0x0008u
#define GPIO_PIN_4 0x0010u
#define GPIO_PIN_5 0x0020u
#define GPIO_PIN_6 0x0040u
#define GPIO_PIN_7 0x0080u
#define GPIO_PIN_8 0x0100u
#define GPIO_PIN_9 0x0200u
#define GPIO_PIN_10 0x0400u
#define GPIO_PIN_11 0x0800u
#define GPIO_PIN_12 0x1000u
#define GPIO_PIN_13 0x2000u
#define GPIO_PIN_14 0x4000u
#define GPIO_PIN_15 0x8000u

enum GPIOMode_TypeDef { GPIO_MODE_IN = 0, GPIO_MODE_OUT = 1, GPIO_MODE_AF = 2, GPIO_MODE_AN = 3 };
enum GPIOSpeed_TypeDef { GPIO_SPEED_2MHZ = 0, GPIO_SPEED_10MHZ = 1, GPIO_SPEED_50MHZ = 3 };
enum GPIOOType_TypeDef { GPIO_OTYPE_PP = 0, GPIO_OTYPE_OD = 1 };
enum GPIOPuPd_TypeDef { GPIO_PUPD_NOPULL = 0, GPIO_PUPD_PULLUP = 1, GPIO_PUPD_PULLDOWN = 2 };

struct GPIO_InitPara {
  uint16_t GPIO_Pin;
  GPIOMode_TypeDef GPIO_Mode;
  GPIOSpeed_TypeDef GPIO_Speed;
  GPIOOType_TypeDef GPIO_OType;
  GPIOPuPd_TypeDef GPIO_PuPd;
};

// Pin numbers for the alternate-function selection.
#define GPIO_PINSOURCE0 0u
#define GPIO_PINSOURCE1 1u
#define GPIO_PINSOURCE2 2u
#define GPIO_PINSOURCE3 3u
#define GPIO_PINSOURCE4 4u
#define GPIO_PINSOURCE5 5u
#define GPIO_PINSOURCE6 6u
#define GPIO_PINSOURCE7 7u
#define GPIO_PINSOURCE8 8u
#define GPIO_PINSOURCE9 9u
#define GPIO_PINSOURCE10 10u
#define GPIO_PINSOURCE11 11u
#define GPIO_PINSOURCE12 12u
#define GPIO_PINSOURCE13 13u
#define GPIO_PINSOURCE14 14u
#define GPIO_PINSOURCE15 15u

#define GPIO_AF_0 0u
#define GPIO_AF_1 1u
#define GPIO_AF_2 2u
#define GPIO_AF_3 3u
#define GPIO_AF_4 4u

void GPIO_Init(GPIO_TypeDef* port, const GPIO_InitPara* init);
void GPIO_WriteBit(GPIO_TypeDef* port, uint16_t pin, BitState value);
uint8_t GPIO_ReadInputBit(GPIO_TypeDef* port, uint16_t pin);
uint8_t GPIO_ReadOutputBit(GPIO_TypeDef* port, uint16_t pin);
void GPIO_SetBits(GPIO_TypeDef* port, uint16_t pins);
void GPIO_ResetBits(GPIO_TypeDef* port, uint16_t pins);
void GPIO_PinAFConfig(GPIO_TypeDef* port, uint16_t pinsource, uint8_t af);
