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

// One store per edge: data first while the clock is low, then the clock pulse.
void spi_sendbyte(int data) {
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
  int recv = 0;
  for (int i = 0; i < 8; i++) {
    recv = recv << 1;
    if (bits & 0x80u) {
      GPIOB->BOR = SPI_MOSI;
    } else {
      GPIOB->BCR = SPI_MOSI;
    }
    bits = bits << 1;
    GPIOB->BOR = SPI_CLK;
    // the transceiver's bit is valid while the clock is high
    if (GPIOA->DIR & SPI_MISO) {
      recv = recv | 1;
    }
    GPIOB->BCR = SPI_CLK;
  }
  return recv;
}

int spi_sendzerorecvbyte(void) {
  GPIOB->BCR = SPI_MOSI;
  int recv = 0;
  for (int i = 0; i < 8; i++) {
    recv = recv << 1;
    GPIOB->BOR = SPI_CLK;
    if (GPIOA->DIR & SPI_MISO) {
      recv = recv | 1;
    }
    GPIOB->BCR = SPI_CLK;
  }
  return recv;
}
