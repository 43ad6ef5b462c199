// The 2.4 GHz band between transmitters and receivers.
//
// A sender hands a packet to the air; it occupies its RF channel for its
// airtime, and when the airtime ends every listener hears it, each deciding
// for itself (channel, address, payload width) whether it takes the packet.
// Two packets whose airtimes overlap on one channel garble each other and
// neither is heard. Any number of senders share the air.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "board/virtual_clock.h"

namespace sim {

struct RadioPacket {
  int channel = 0;                // RF channel number: 2400 + channel MHz
  std::vector<uint8_t> address;   // in the order it is written into the address registers
  std::vector<uint8_t> payload;
  int crc_bytes = 2;              // 0, 1 or 2 CRC bytes after the payload
};

class RadioAir {
 public:
  using Listener = std::function<void(const RadioPacket&)>;

  // 1 Mbit/s; the air frame is a 3-byte preamble, the address, the payload and the CRC.
  static constexpr uint64_t kCyclesPerByte = 8 * kCyclesPerMicrosecond;
  static constexpr uint64_t kPreambleBytes = 3;
  static uint64_t airtime(const RadioPacket& packet);

  explicit RadioAir(VirtualClock& clock) : clock_(clock) {}
  RadioAir(const RadioAir&) = delete;
  RadioAir& operator=(const RadioAir&) = delete;

  // Starts sending `packet` now; listeners hear it when its airtime ends.
  void transmit(RadioPacket packet);
  void listen(Listener listener) { listeners_.push_back(std::move(listener)); }

  uint64_t packets_sent() const { return sent_; }
  uint64_t packets_heard() const { return heard_; }
  uint64_t packets_garbled() const { return garbled_; }

 private:
  struct OnAir {
    uint64_t id;
    uint64_t ends;
    int channel;
    bool garbled;
  };
  void land(uint64_t id, const RadioPacket& packet);

  VirtualClock& clock_;
  std::vector<Listener> listeners_;
  std::vector<OnAir> on_air_;
  uint64_t next_id_ = 0;
  uint64_t sent_ = 0;
  uint64_t heard_ = 0;
  uint64_t garbled_ = 0;
};

}  // namespace sim
