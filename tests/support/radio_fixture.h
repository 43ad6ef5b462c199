// A board with the radio brought up the way start-up does it, and helpers to
// put packets in the air for the transceiver and to drive the receiver poll.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "drv_gpio.h"
#include "drv_spi.h"
#include "native_fixture.h"
#include "rx_bayang_protocol.h"

using Payload = std::array<uint8_t, 15>;

// The sum of bytes 0..13, modulo 256.
inline uint8_t bayang_checksum(const Payload& p) {
  unsigned sum = 0;
  for (int i = 0; i < 14; ++i) sum += p[i];
  return static_cast<uint8_t>(sum);
}

// A data packet with raw 10-bit sticks and the two switch bytes.
inline Payload bayang_data(uint16_t roll, uint16_t pitch, uint16_t throttle, uint16_t yaw, uint8_t byte1 = 0xF7,
                           uint8_t byte2 = 0x00) {
  Payload p{};
  p[0] = 0xA5;
  p[1] = byte1;
  p[2] = byte2;
  auto put = [&p](int at, uint16_t raw) {
    p[at] = static_cast<uint8_t>(raw >> 8);
    p[at + 1] = static_cast<uint8_t>(raw);
  };
  put(4, roll);
  put(6, pitch);
  put(8, throttle);
  put(10, yaw);
  p[14] = bayang_checksum(p);
  return p;
}

inline Payload bayang_bind(const std::array<uint8_t, 5>& address, const std::array<uint8_t, 4>& channels,
                           uint8_t byte14) {
  Payload p{};
  p[0] = 0xA4;
  for (int i = 0; i < 5; ++i) p[1 + i] = address[i];
  for (int i = 0; i < 4; ++i) p[6 + i] = channels[i];
  p[14] = byte14;
  return p;
}

// The sticks a receiver must make of raw channel values.
inline float stick_of(unsigned raw) { return (static_cast<int>(raw) - 512) * 0.001953125f; }
inline float throttle_of(unsigned raw) { return static_cast<float>(raw) * 0.000976562f; }

class RadioFixture : public NativeFixture {
 protected:
  static constexpr std::array<uint8_t, 5> kAddress{0x4B, 0x9C, 0x61, 0xD2, 0x37};
  static constexpr std::array<uint8_t, 4> kChannels{0x0B, 0x23, 0x31, 0x47};

  // Pins and transceiver as start-up leaves them, with the time base running.
  void bring_up_radio() {
    gpio_init();
    spi_init();
    time_init();
    rx_init();
  }

  // Puts a packet in the air; it lands in the transceiver after its airtime.
  void transmit(const Payload& payload, int channel, const std::vector<uint8_t>& address) {
    sim::RadioPacket packet;
    packet.channel = channel;
    packet.address = address;
    packet.payload.assign(payload.begin(), payload.end());
    board.air.transmit(std::move(packet));
  }
  // ... on the channel and to the address the transceiver is tuned to.
  void transmit_to_receiver(const Payload& payload) {
    transmit(payload, board.xn297.rf_channel(), board.xn297.rx_address());
  }

  // One pass of the main loop as far as the radio is concerned.
  void step() {
    board.clock.advance(sim::milliseconds(1));
    checkrx();
  }
};
