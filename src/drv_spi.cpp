#include "drv_spi.h"

#include "gpio.h"

void spi_init(void) {
  GPIO_InitPara GPIO_InitStructure;
  GPIO_InitStructure.GPIO_Pin = GPIO_PIN_3 | GPIO_PIN_4 | GPIO_PIN_5;
  GPIO_InitStructure.GPIO_Mode = GPIO_MODE_OUT;
  GPIO_InitStructure.GPIO_Speed = GPIO_SPEED_50MHZ;
  GPIO_InitStructure.GPIO_OType = GPIO_OTYPE_PP;
  GPIO_InitStructure.GPIO_PuPd = GPIO_PUPD_PULLUP;
  GPIO_Init(GPIOB, &GPIO_InitStructure);

  GPIO_InitStructure.GPIO_Pin = GPIO_PIN_15;
  GPIO_InitStructure.GPIO_Mode = GPIO_MODE_IN;
  GPIO_Init(GPIOA, &GPIO_InitStructure);

  spi_csoff();
}

void spi_cson(void) { GPIO_WriteBit(GPIOB, GPIO_PIN_5, Bit_RESET); }

void spi_csoff(void) { GPIOB->BOR = SPI_SS; }

// The data-in pin's level in a read of its port, as 0 or 1: a shift and a
// mask, without a branch, between the clock edges.
static inline unsigned int miso_bit(uint32_t port_levels) { return (port_levels & SPI_MISO) ? 1u : 0u; }

// One store per edge: data first while the clock is low, then the clock pulse.
// The byte loops are unrolled: a packet pass moves 18 bytes, and the loop's
// own counting and branching took as long as the port accesses.
void spi_sendbyte(int data) {
#pragma GCC unroll 8
  for (int i = 7; i >= 0; i--) {
    if ((data >> i) & 1) {
      GPIOB->BOR = SPI_MOSI;
    } else {
      GPIOB->BCR = SPI_MOSI;
    }
    GPIOB->BOR = SPI_CLK;
    GPIOB->BCR = SPI_CLK;
  }
}

int spi_sendrecvbyte(int data) {
  unsigned int bits = static_cast<unsigned int>(data);
  unsigned int recv = 0;
#pragma GCC unroll 8
  for (int i = 0; i < 8; i++) {
    if (bits & 0x80u) {
      GPIOB->BOR = SPI_MOSI;
    } else {
      GPIOB->BCR = SPI_MOSI;
    }
    bits = bits << 1;
    GPIOB->BOR = SPI_CLK;
    // the transceiver's bit is valid while the clock is high
    recv = (recv << 1) | miso_bit(GPIOA->DIR);
    GPIOB->BCR = SPI_CLK;
  }
  return static_cast<int>(recv);
}

int spi_sendzerorecvbyte(void) {
  GPIOB->BCR = SPI_MOSI;
  unsigned int recv = 0;
#pragma GCC unroll 8
  for (int i = 0; i < 8; i++) {
    GPIOB->BOR = SPI_CLK;
    recv = (recv << 1) | miso_bit(GPIOA->DIR);
    GPIOB->BCR = SPI_CLK;
  }
  return static_cast<int>(recv);
}
