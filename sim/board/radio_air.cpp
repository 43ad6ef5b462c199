#include "board/radio_air.h"

#include <algorithm>

namespace sim {

uint64_t RadioAir::airtime(const RadioPacket& packet) {
  uint64_t bytes = kPreambleBytes + packet.address.size() + packet.payload.size() + static_cast<uint64_t>(packet.crc_bytes);
  return bytes * kCyclesPerByte;
}

void RadioAir::transmit(RadioPacket packet) {
  uint64_t now = clock_.now();
  OnAir entry{next_id_++, now + airtime(packet), packet.channel, false};
  for (OnAir& other : on_air_) {
    if (other.channel == entry.channel && other.ends > now) {
      other.garbled = true;
      entry.garbled = true;
    }
  }
  on_air_.push_back(entry);
  ++sent_;
  clock_.schedule(entry.ends, [this, id = entry.id, packet = std::move(packet)] { land(id, packet); });
}

void RadioAir::land(uint64_t id, const RadioPacket& packet) {
  auto it = std::find_if(on_air_.begin(), on_air_.end(), [id](const OnAir& e) { return e.id == id; });
  bool garbled = it->garbled;
  on_air_.erase(it);
  if (garbled) {
    ++garbled_;
    return;
  }
  ++heard_;
  for (const auto& listener : listeners_) listener(packet);
}

}  // namespace sim
