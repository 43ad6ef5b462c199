/*
 * Each function is one complete transaction between spi_cson and spi_csoff: the command byte goes
 * first, then any data bytes.
 */
#include "drv_xn297.h"

#include "drv_spi.h"

#define W_REGISTER 0x20
#define R_RX_PAYLOAD 0x61
#define RX_ADDR_P0 0x0A

void xn_writereg(int reg, int val) {
  // Register 5 and 0x25 both go out as 0x25, since the write bit may already be set in reg.
  reg = reg & 0x3F;
  reg = reg | W_REGISTER;
  spi_cson();
  spi_sendbyte(reg);
  spi_sendbyte(val);
  spi_csoff();
}

// The byte clocked in with the command is the status register.
int xn_command(int command) {
  spi_cson();
  int status = spi_sendrecvbyte(command);
  spi_csoff();
  return status;
}

void xn_readpayload(int* data, int size) {
  spi_cson();
  spi_sendbyte(R_RX_PAYLOAD);
  for (int i = 0; i < size; i++) {
    data[i] = spi_sendzerorecvbyte();
  }
  spi_csoff();
}

void xn_writerxaddress(int* addr) {
  spi_cson();
  spi_sendbyte(W_REGISTER | RX_ADDR_P0);
  for (int i = 0; i < 5; i++) {
    spi_sendbyte(addr[i]);
  }
  spi_csoff();
}
