// Bit-banged SPI to the radio transceiver: chip select, clock and data out on
// port B, data in on port A, SPI mode 0 (clock rests low, data taken on the
// rising edge), no delays.
#pragma once

// Port B pins driven by the firmware, port A pin read back.
#define SPI_MOSI 0x08u  // PB3
#define SPI_CLK 0x10u   // PB4
#define SPI_SS 0x20u    // PB5, active low
#define SPI_MISO 0x8000u  // PA15

void spi_init(void);
void spi_cson(void);
void spi_csoff(void);
void spi_sendbyte(int data);
int spi_sendrecvbyte(int data);
int spi_sendzerorecvbyte(void);
