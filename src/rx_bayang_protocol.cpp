#include "rx_bayang_protocol.h"

#include "drv_spi.h"
#include "drv_time.h"
#include "drv_xn297.h"

float rx[4];
uint8_t aux[AUXNUMBER];
uint8_t auxchange[AUXNUMBER];
int rxmode;
int failsafe;

int chan;
uint8_t rfchannel[4];
uint32_t lastrxtime;
uint32_t failsafetime;
uint8_t lastaux[AUXNUMBER];
int rxdata[15];

#define RXMODE_BIND 0
#define RXMODE_NORMAL 123

#define PACKET_BIND 0xA4
#define PACKET_DATA 0xA5
#define PACKET_SIZE 15

#define HOP_TIMEOUT 13000
#define FAILSAFE_TIMEOUT 1000000

// Fixed set-up values of the XN297, each a register write with a multi-byte value.
static const uint8_t bbcal[6] = {0x3F, 0x4C, 0x84, 0x6F, 0x9C, 0x20};
static const uint8_t rfcal[8] = {0x3E, 0xC9, 0xDC, 0x80, 0x61, 0xBB, 0xAB, 0x9C};
static const uint8_t demodcal[6] = {0x39, 0x0B, 0xDF, 0xC4, 0xA7, 0x03};

static void writeregs(const uint8_t data[], int size) {
  spi_cson();
  for (int i = 0; i < size; i++) {
    spi_sendbyte(data[i]);
  }
  spi_csoff();
}

void rx_init(void) {
  writeregs(bbcal, sizeof(bbcal));
  delay(1000);
  writeregs(rfcal, sizeof(rfcal));
  delay(1000);
  writeregs(demodcal, sizeof(demodcal));
  delay(1000);

  // bind address and channel, pipe 0 only, no acknowledgement, 15-byte payloads
  int rxaddress[5] = {0, 0, 0, 0, 0};
  xn_writerxaddress(rxaddress);
  xn_writereg(0x01, 0);   // EN_AA
  xn_writereg(0x02, 1);   // EN_RXADDR
  xn_writereg(0x06, 1);   // RF_SETUP
  xn_writereg(0x11, 15);  // RX_PW_P0
  xn_writereg(0x04, 0);   // SETUP_RETR
  xn_writereg(0x03, 3);   // SETUP_AW: 5-byte addresses
  xn_command(0xE2);       // FLUSH_RX
  xn_writereg(0x05, 0);   // RF_CH
  xn_writereg(0x00, 15);  // CONFIG: powered up, receive, two CRC bytes

  aux[10] = 1;  // a channel that is always on
  aux[11] = 0;  // a channel that is always off
}

// Status poll: the receive-pipe number (bits 3..1) reads 7 while the queue is empty.
uint8_t checkpacket(void) {
  spi_cson();
  int status = spi_sendzerorecvbyte();
  spi_csoff();
  if ((status & 0x0E) != 0x0E) {
    return 1;
  }
  return 0;
}

float packettodata(const int* data) {
  return ((((data[0]) & 0x0003) * 256 + data[1]) - CHANOFFSET) * 0.001953125f;
}

int decodepacket(void) {
  if (rxdata[0] != PACKET_DATA) {
    return 0;
  }
  int sum = 0;
  for (int i = 0; i < 14; i++) {
    sum += rxdata[i];
  }
  if ((sum & 0xFF) != rxdata[14]) {
    return 0;
  }

  rx[0] = packettodata(&rxdata[4]);
  rx[1] = packettodata(&rxdata[6]);
  rx[2] = packettodata(&rxdata[10]);
  rx[3] = ((rxdata[8] & 0x0003) * 256 + rxdata[9]) * 0.000976562f;

  aux[0] = (rxdata[2] & 0x08) ? 1 : 0;
  aux[1] = (rxdata[1] == 0xFA) ? 1 : 0;
  aux[2] = (rxdata[2] & 0x02) ? 1 : 0;
  aux[3] = (rxdata[2] & 0x01) ? 1 : 0;

  // entries 10 and 11 are fixed and take no part
  for (int i = 0; i < 10; i++) {
    auxchange[i] = (lastaux[i] != aux[i]) ? 1 : 0;
    lastaux[i] = aux[i];
  }
  return 1;
}

void nextchannel(void) {
  chan++;
  if (chan > 3) {
    chan = 0;
  }
  xn_writereg(0x25, rfchannel[chan]);
}

void checkrx(void) {
  if (checkpacket()) {
    if (rxmode == RXMODE_BIND) {
      xn_readpayload(rxdata, PACKET_SIZE);
      if (rxdata[0] == PACKET_BIND) {
        for (int i = 0; i < 4; i++) {
          rfchannel[i] = static_cast<uint8_t>(rxdata[i + 6]);
        }
        int rxaddress[5];
        for (int i = 0; i < 5; i++) {
          rxaddress[i] = rxdata[i + 1];
        }
        xn_writerxaddress(rxaddress);
        xn_writereg(0x25, rfchannel[chan]);
        rxmode = RXMODE_NORMAL;
      }
    } else {
      // the next packet comes one channel further, valid or not
      nextchannel();
      lastrxtime = gettime();
      xn_readpayload(rxdata, PACKET_SIZE);
      if (decodepacket()) {
        failsafetime = lastrxtime;
        failsafe = 0;
      }
    }
  }

  uint32_t time = gettime();

  if (time - lastrxtime > HOP_TIMEOUT && rxmode != RXMODE_BIND) {
    lastrxtime = time;
    nextchannel();
  }
  if (time - failsafetime > FAILSAFE_TIMEOUT) {
    failsafe = 1;
    rx[0] = 0;
    rx[1] = 0;
    rx[2] = 0;
    rx[3] = 0;
  }
}
