#include "drv_gpio.h"

#include "gpio.h"
#include "rcc.h"

void gpio_init(void) {
  RCC_AHBPeriphClock_Enable(RCC_AHBPERIPH_GPIOA | RCC_AHBPERIPH_GPIOB | RCC_AHBPERIPH_GPIOF, ENABLE);

  GPIO_InitPara GPIO_InitStructure;
  GPIO_InitStructure.GPIO_Mode = GPIO_MODE_OUT;
  GPIO_InitStructure.GPIO_Speed = GPIO_SPEED_50MHZ;
  GPIO_InitStructure.GPIO_OType = GPIO_OTYPE_PP;
  GPIO_InitStructure.GPIO_PuPd = GPIO_PUPD_NOPULL;

  GPIO_InitStructure.GPIO_Pin = GPIO_PIN_1 | GPIO_PIN_3 | GPIO_PIN_4 | GPIO_PIN_6 | GPIO_PIN_10;
  GPIO_Init(GPIOA, &GPIO_InitStructure);

  GPIO_InitStructure.GPIO_Pin = GPIO_PIN_0 | GPIO_PIN_1;
  GPIO_Init(GPIOF, &GPIO_InitStructure);

  // both H-bridge direction outputs low: neither direction driven
  GPIO_WriteBit(GPIOF, GPIO_PIN_1, Bit_RESET);
  GPIO_WriteBit(GPIOA, GPIO_PIN_4, Bit_RESET);
}
