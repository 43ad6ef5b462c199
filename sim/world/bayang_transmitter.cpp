#include "world/bayang_transmitter.h"

#include <algorithm>
#include <cmath>

namespace sim {

namespace {
constexpr uint8_t kBindType = 0xA4, kDataType = 0xA5;
constexpr uint8_t kExpertRate = 0xFA, kNormalRate = 0xF7;
constexpr uint8_t kTrailer12 = 0x00, kTrailer13 = 0x0A;

uint16_t clamp_raw(double raw) { return static_cast<uint16_t>(std::clamp(std::lround(raw), 0L, 1023L)); }

template <std::size_t N>
uint8_t checksum(const std::array<uint8_t, N>& p) {
  unsigned sum = 0;
  for (std::size_t i = 0; i + 1 < N; ++i) sum += p[i];
  return static_cast<uint8_t>(sum);
}
}  // namespace

uint16_t BayangTransmitter::stick_raw(double value) { return clamp_raw(512.0 + value * 512.0); }
uint16_t BayangTransmitter::throttle_raw(double value) { return clamp_raw(value * 1023.0); }

BayangTransmitter::BayangTransmitter(VirtualClock& clock, RadioAir& air, uint32_t seed)
    : clock_(clock), air_(air), random_(seed) {}

void BayangTransmitter::set_sticks(const BayangSticks& sticks) {
  raw_.roll = stick_raw(sticks.roll);
  raw_.pitch = stick_raw(sticks.pitch);
  raw_.yaw = stick_raw(sticks.yaw);
  raw_.throttle = throttle_raw(sticks.throttle);
}

void BayangTransmitter::power_on() {
  if (powered_) return;
  powered_ = true;
  sent_since_power_on_ = 0;
  send_at(clock_.now(), ++session_);
}

void BayangTransmitter::power_off() {
  powered_ = false;
  ++session_;
}

void BayangTransmitter::power_on_at(uint64_t at) {
  clock_.schedule(at, [this, alive = std::weak_ptr<int>(alive_)] {
    if (!alive.expired()) power_on();
  });
}

void BayangTransmitter::power_off_at(uint64_t at) {
  clock_.schedule(at, [this, alive = std::weak_ptr<int>(alive_)] {
    if (!alive.expired()) power_off();
  });
}

void BayangTransmitter::send_at(uint64_t at, uint64_t session) {
  clock_.schedule(at, [this, at, session, alive = std::weak_ptr<int>(alive_)] {
    if (alive.expired() || session != session_) return;
    send_next();
    send_at(at + kPacketPeriod, session);
  });
}

std::array<uint8_t, BayangTransmitter::kPayloadSize> BayangTransmitter::bind_packet() const {
  std::array<uint8_t, kPayloadSize> p{};
  p[0] = kBindType;
  std::copy(identity_.address.begin(), identity_.address.end(), p.begin() + 1);
  std::copy(identity_.channels.begin(), identity_.channels.end(), p.begin() + 6);
  p[14] = checksum(p);
  return p;
}

std::array<uint8_t, BayangTransmitter::kPayloadSize> BayangTransmitter::data_packet() const {
  std::array<uint8_t, kPayloadSize> p{};
  p[0] = kDataType;
  p[1] = switches_.expert ? kExpertRate : kNormalRate;
  p[2] = static_cast<uint8_t>((switches_.flip ? 0x08 : 0) | (switches_.bit1 ? 0x02 : 0) | (switches_.bit0 ? 0x01 : 0));
  p[3] = static_cast<uint8_t>(data_sent_);
  auto put = [&p](int at, uint16_t raw) {
    p[at] = static_cast<uint8_t>((raw >> 8) & 3);
    p[at + 1] = static_cast<uint8_t>(raw);
  };
  put(4, raw_.roll);
  put(6, raw_.pitch);
  put(8, raw_.throttle);
  put(10, raw_.yaw);
  p[12] = kTrailer12;
  p[13] = kTrailer13;
  p[14] = checksum(p);
  return p;
}

bool BayangTransmitter::draw(double share) {
  // Always draws, so the sequence of faults does not depend on the shares set.
  double u = static_cast<double>(random_()) / 4294967296.0;
  return u < share;
}

void BayangTransmitter::send_next() {
  bool bind = sent_since_power_on_ < kBindPackets;
  RadioPacket packet;
  std::array<uint8_t, kPayloadSize> payload;
  if (bind) {
    payload = bind_packet();
    packet.channel = kBindChannel;
    packet.address.assign(5, 0x00);
  } else {
    payload = data_packet();
    packet.channel = next_data_channel();
    packet.address.assign(identity_.address.begin(), identity_.address.end());
  }
  ++sent_since_power_on_;
  ++(bind ? bind_sent_ : data_sent_);

  if (wrong_checksum_) payload[14] = static_cast<uint8_t>(payload[14] + 1);
  bool lose = draw(loss_share_);
  bool corrupt = draw(corruption_share_);
  uint32_t bit = random_() % static_cast<uint32_t>(kPayloadSize * 8);
  if (lose) {
    ++lost_;
    return;
  }
  if (corrupt) {
    payload[bit / 8] = static_cast<uint8_t>(payload[bit / 8] ^ (1u << (bit % 8)));
    ++corrupted_;
  }
  packet.payload.assign(payload.begin(), payload.end());
  air_.transmit(std::move(packet));
}

}  // namespace sim
