#include "gpio.h"

#include "reg_bits.h"

void GPIO_Init(GPIO_TypeDef* port, const GPIO_InitPara* init) {
  for (uint32_t pin = 0; pin < 16; ++pin) {
    if ((init->GPIO_Pin & (1u << pin)) == 0) continue;
    // Speed and output type only matter for outputs and alternate functions.
    if (init->GPIO_Mode == GPIO_MODE_OUT || init->GPIO_Mode == GPIO_MODE_AF) {
      reg_set_field(port->OSPD, pin * 2, 3u, static_cast<uint32_t>(init->GPIO_Speed));
      reg_set_field(port->OMODE, pin, 1u, static_cast<uint32_t>(init->GPIO_OType));
    }
    reg_set_field(port->CTLR, pin * 2, 3u, static_cast<uint32_t>(init->GPIO_Mode));
    reg_set_field(port->PUD, pin * 2, 3u, static_cast<uint32_t>(init->GPIO_PuPd));
  }
}

void GPIO_WriteBit(GPIO_TypeDef* port, uint16_t pin, BitState value) {
  if (value != Bit_RESET) {
    port->BOR = pin;
  } else {
    port->BCR = pin;
  }
}

uint8_t GPIO_ReadInputBit(GPIO_TypeDef* port, uint16_t pin) { return (port->DIR & pin) != 0 ? 1 : 0; }
uint8_t GPIO_ReadOutputBit(GPIO_TypeDef* port, uint16_t pin) { return (port->DOR & pin) != 0 ? 1 : 0; }
void GPIO_SetBits(GPIO_TypeDef* port, uint16_t pins) { port->BOR = pins; }
void GPIO_ResetBits(GPIO_TypeDef* port, uint16_t pins) { port->BCR = pins; }

void GPIO_PinAFConfig(GPIO_TypeDef* port, uint16_t pinsource, uint8_t af) {
  if (pinsource < 8) {
    reg_set_field(port->AFR0, pinsource * 4u, 15u, af);
  } else {
    reg_set_field(port->AFR1, (pinsource - 8u) * 4u, 15u, af);
  }
}
