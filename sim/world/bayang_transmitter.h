// A hand-held transmitter speaking Bayang.
//
// After power-on it sends bind packets on RF channel 0 to address
// 00 00 00 00 00 for 2 s (1000 packets, one every 2 ms), then data packets
// from its stick and switch state, one every 2 ms, each on the next of its
// four hopping channels in turn. Every packet is 15 bytes:
//
//   bind  0: 0xA4   1..5: its address   6..9: its four channels
//         10..13: 0x00   14: sum of bytes 0..13
//   data  0: 0xA5   1: 0xFA in the high-rate (expert) setting, else 0xF7
//         2: flags (bit 3 flip, bits 1 and 0 two more switches, the rest 0)
//         3: data packet counter, low 8 bits
//         4/5 roll, 6/7 pitch, 8/9 throttle, 10/11 yaw: 10-bit values,
//             bits 9..8 in bits 1..0 of the first byte (its upper bits 0),
//             bits 7..0 in the second
//         12: 0x00   13: 0x0A   14: sum of bytes 0..13, modulo 256
//
// Sticks are encoded as raw = 512 + value * 512 (roll, pitch, yaw in -1..+1)
// and raw = throttle * 1023 (throttle 0..1), rounded and clamped to 0..1023.
// The link can be made poor on purpose: a share of packets never reaches the
// air, a share has one bit flipped after the checksum was made (a corruption
// the radio's own CRC missed), or every checksum is wrong. The choices are
// drawn from a generator seeded at construction, so a run repeats exactly.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <random>

#include "board/virtual_clock.h"
#include "board/radio_air.h"

namespace sim {

struct BayangSticks {
  double roll = 0.0;      // -1..+1, right positive
  double pitch = 0.0;     // -1..+1, forward positive
  double yaw = 0.0;       // -1..+1, right positive
  double throttle = 0.0;  // 0..1
};

struct BayangSwitches {
  bool flip = false;    // byte 2 bit 3
  bool expert = false;  // byte 1: 0xFA instead of 0xF7
  bool bit1 = false;    // byte 2 bit 1
  bool bit0 = false;    // byte 2 bit 0
};

// Raw 10-bit channel values, 0..1023.
struct BayangRawSticks {
  uint16_t roll = 512, pitch = 512, yaw = 512, throttle = 0;
};

struct BayangIdentity {
  std::array<uint8_t, 5> address;
  std::array<uint8_t, 4> channels;
};

class BayangTransmitter {
 public:
  static constexpr uint64_t kPacketPeriod = milliseconds(2);
  static constexpr int kBindPackets = 1000;
  static constexpr int kBindChannel = 0;
  static constexpr int kPayloadSize = 15;
  static constexpr BayangIdentity kDefaultIdentity{{0x4B, 0x9C, 0x61, 0xD2, 0x37}, {0x0B, 0x23, 0x31, 0x47}};

  static uint16_t stick_raw(double value);
  static uint16_t throttle_raw(double value);

  BayangTransmitter(VirtualClock& clock, RadioAir& air, uint32_t seed = 1);
  BayangTransmitter(const BayangTransmitter&) = delete;
  BayangTransmitter& operator=(const BayangTransmitter&) = delete;

  // Power: the first packet goes out at the moment of power-on.
  void power_on();
  void power_off();
  void power_on_at(uint64_t at);
  void power_off_at(uint64_t at);
  bool powered() const { return powered_; }
  bool binding() const { return powered_ && sent_since_power_on_ < kBindPackets; }

  void set_sticks(const BayangSticks& sticks);
  void set_raw_sticks(const BayangRawSticks& raw) { raw_ = raw; }
  void set_switches(const BayangSwitches& switches) { switches_ = switches; }
  const BayangRawSticks& raw_sticks() const { return raw_; }
  const BayangSwitches& switches() const { return switches_; }

  void set_identity(const BayangIdentity& identity) { identity_ = identity; }
  const BayangIdentity& identity() const { return identity_; }

  // Link faults.
  void set_loss_share(double share) { loss_share_ = share; }
  void set_corruption_share(double share) { corruption_share_ = share; }
  void set_wrong_checksum(bool on) { wrong_checksum_ = on; }

  // The packets as they would go out now, before any link fault.
  std::array<uint8_t, kPayloadSize> bind_packet() const;
  std::array<uint8_t, kPayloadSize> data_packet() const;
  // The channel the next data packet goes out on.
  int next_data_channel() const { return identity_.channels[data_sent_ % 4]; }

  uint64_t bind_packets_sent() const { return bind_sent_; }
  uint64_t data_packets_sent() const { return data_sent_; }
  uint64_t packets_lost() const { return lost_; }
  uint64_t packets_corrupted() const { return corrupted_; }

 private:
  void send_at(uint64_t at, uint64_t session);
  void send_next();
  bool draw(double share);

  VirtualClock& clock_;
  RadioAir& air_;
  std::mt19937 random_;
  // Events on the clock hold this token weakly and do nothing once it is gone.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);

  BayangIdentity identity_ = kDefaultIdentity;
  BayangRawSticks raw_;
  BayangSwitches switches_;
  double loss_share_ = 0.0;
  double corruption_share_ = 0.0;
  bool wrong_checksum_ = false;

  bool powered_ = false;
  uint64_t session_ = 0;  // counts power-ons; a stale session's events stop
  int sent_since_power_on_ = 0;
  uint64_t bind_sent_ = 0;
  uint64_t data_sent_ = 0;
  uint64_t lost_ = 0;
  uint64_t corrupted_ = 0;
};

}  // namespace sim
