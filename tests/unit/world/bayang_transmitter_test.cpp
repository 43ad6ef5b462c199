#include <gtest/gtest.h>

#include <vector>

#include "world/bayang_transmitter.h"

namespace {

using sim::BayangTransmitter;
using Bytes = std::vector<uint8_t>;

struct Heard {
  uint64_t at;
  sim::RadioPacket packet;
};

uint8_t sum_of_bytes_0_to_13(const Bytes& p) {
  unsigned sum = 0;
  for (int i = 0; i < 14; ++i) sum += p[i];
  return static_cast<uint8_t>(sum);
}

class Transmitter : public ::testing::Test {
 protected:
  Transmitter() {
    air.listen([this](const sim::RadioPacket& p) { heard.push_back({clock.now(), p}); });
  }
  std::vector<Heard> data_heard() const {
    std::vector<Heard> d;
    for (const auto& h : heard)
      if (h.packet.payload[0] == 0xA5) d.push_back(h);
    return d;
  }

  sim::VirtualClock clock;
  sim::RadioAir air{clock};
  BayangTransmitter tx{clock, air, 7};
  std::vector<Heard> heard;
};

const uint64_t kAirtime = sim::microseconds(200);

}  // namespace

TEST_F(Transmitter, BindsForTwoSecondsThenSendsDataRoundItsFourChannels) {
  const uint64_t on = sim::milliseconds(5);
  tx.power_on_at(on);
  clock.advance_to(on + sim::seconds(2) + sim::milliseconds(20));
  ASSERT_EQ(heard.size(), 1010u);
  const auto& id = BayangTransmitter::kDefaultIdentity;
  Bytes bind = {0xA4, id.address[0], id.address[1], id.address[2], id.address[3], id.address[4], id.channels[0],
                id.channels[1], id.channels[2], id.channels[3], 0, 0, 0, 0};
  bind.push_back(sum_of_bytes_0_to_13(bind));
  for (std::size_t i = 0; i < heard.size(); ++i) {
    const auto& h = heard[i];
    ASSERT_EQ(h.at, on + i * BayangTransmitter::kPacketPeriod + kAirtime) << "packet " << i;
    EXPECT_EQ(h.packet.payload.size(), 15u);
    EXPECT_EQ(h.packet.crc_bytes, 2);
    if (i < 1000) {
      ASSERT_EQ(h.packet.payload, bind) << "packet " << i;
      EXPECT_EQ(h.packet.channel, 0);
      EXPECT_EQ(h.packet.address, Bytes(5, 0x00));
    } else {
      ASSERT_EQ(h.packet.payload[0], 0xA5) << "packet " << i;
      EXPECT_EQ(h.packet.channel, id.channels[(i - 1000) % 4]) << "packet " << i;
      EXPECT_EQ(h.packet.address, Bytes(id.address.begin(), id.address.end()));
      EXPECT_EQ(h.packet.payload[3], static_cast<uint8_t>(i - 1000));  // packet counter
      EXPECT_EQ(h.packet.payload[14], sum_of_bytes_0_to_13(h.packet.payload));
    }
  }
  EXPECT_FALSE(tx.binding());
  EXPECT_EQ(tx.bind_packets_sent(), 1000u);
  EXPECT_EQ(tx.data_packets_sent(), 11u);  // the last one still in the air
}

TEST_F(Transmitter, SticksBecomeTenBitValues) {
  struct Case {
    double value;
    uint16_t stick, throttle;
  };
  const Case cases[] = {{-1.0, 0, 0},       {0.0, 512, 0},       {1.0, 1023, 1023}, {0.5, 768, 512},
                        {-0.5, 256, 0},     {2.0, 1023, 1023},   {-2.0, 0, 0},      {0.25, 640, 256}};
  for (const Case& c : cases) {
    EXPECT_EQ(BayangTransmitter::stick_raw(c.value), c.stick) << c.value;
    EXPECT_EQ(BayangTransmitter::throttle_raw(c.value), c.throttle) << c.value;
  }
}

TEST_F(Transmitter, DataPacketCarriesSticksAndSwitches) {
  tx.set_sticks({-1.0, 1.0, 0.25, 0.5});  // roll, pitch, yaw, throttle
  struct Case {
    sim::BayangSwitches switches;
    uint8_t byte1, byte2;
  };
  const Case cases[] = {
      {{false, false, false, false}, 0xF7, 0x00},
      {{true, false, false, false}, 0xF7, 0x08},
      {{false, true, false, false}, 0xFA, 0x00},
      {{false, false, true, false}, 0xF7, 0x02},
      {{false, false, false, true}, 0xF7, 0x01},
      {{true, true, true, true}, 0xFA, 0x0B},
  };
  for (const Case& c : cases) {
    tx.set_switches(c.switches);
    auto p = tx.data_packet();
    EXPECT_EQ(p[1], c.byte1);
    EXPECT_EQ(p[2], c.byte2);
    // roll 0, pitch 1023, throttle 512 (511.5 rounded), yaw 640
    EXPECT_EQ(Bytes(p.begin() + 4, p.begin() + 12), (Bytes{0x00, 0x00, 0x03, 0xFF, 0x02, 0x00, 0x02, 0x80}));
    EXPECT_EQ(p[12], 0x00);
    EXPECT_EQ(p[13], 0x0A);
    EXPECT_EQ(p[14], sum_of_bytes_0_to_13(Bytes(p.begin(), p.end())));
  }
}

TEST_F(Transmitter, PowerOffStopsItAndPowerOnBindsAgain) {
  tx.power_on();
  clock.advance_to(sim::seconds(3));
  tx.power_off();
  std::size_t before = heard.size();
  clock.advance_to(sim::seconds(4));
  EXPECT_EQ(heard.size(), before + 1);  // only the packet sent at 3 s, in the air at power-off
  tx.power_on();
  EXPECT_TRUE(tx.binding());
  clock.advance_to(sim::seconds(4) + sim::milliseconds(1));
  EXPECT_EQ(heard.back().packet.payload[0], 0xA4);
  EXPECT_EQ(heard.back().at, sim::seconds(4) + kAirtime);
  clock.advance_to(sim::seconds(6) + sim::milliseconds(1));
  EXPECT_EQ(heard.back().packet.payload[0], 0xA5);
  EXPECT_EQ(tx.bind_packets_sent(), 2000u);
}

TEST_F(Transmitter, LosesAndCorruptsTheSharesAskedFor) {
  tx.set_sticks({0.1, -0.2, 0.3, 0.4});
  tx.power_on();
  clock.advance_to(sim::seconds(2));  // past the bind phase
  tx.set_loss_share(0.3);
  tx.set_corruption_share(0.2);
  heard.clear();
  uint64_t sent_before = tx.data_packets_sent();
  clock.advance_to(sim::seconds(22));
  uint64_t sent = tx.data_packets_sent() - sent_before;
  ASSERT_EQ(sent, 10000u);
  EXPECT_NEAR(static_cast<double>(tx.packets_lost()) / sent, 0.3, 0.02);
  EXPECT_NEAR(static_cast<double>(heard.size()) / sent, 0.7, 0.02);
  // A corrupt packet differs from what was meant in exactly one bit, so its
  // checksum or its type byte no longer holds.
  auto clean = tx.data_packet();
  int corrupt = 0;
  for (const auto& h : heard) {
    int bits = 0;
    for (int i = 0; i < 15; ++i) {
      if (i == 3 || i == 14) continue;  // counter and checksum differ from packet to packet
      bits += __builtin_popcount(h.packet.payload[i] ^ clean[i]);
    }
    bool ok = h.packet.payload[0] == 0xA5 && h.packet.payload[14] == sum_of_bytes_0_to_13(h.packet.payload);
    EXPECT_LE(bits, 1);
    if (!ok) ++corrupt;
  }
  EXPECT_EQ(static_cast<uint64_t>(corrupt), tx.packets_corrupted());
  EXPECT_NEAR(static_cast<double>(corrupt) / heard.size(), 0.2, 0.02);
}

TEST_F(Transmitter, TheSameSeedRepeatsTheSameFaults) {
  sim::VirtualClock clock2;
  sim::RadioAir air2{clock2};
  BayangTransmitter twin{clock2, air2, 7};
  std::vector<Bytes> first, second;
  air2.listen([&](const sim::RadioPacket& p) { second.push_back(p.payload); });
  air.listen([&](const sim::RadioPacket& p) { first.push_back(p.payload); });
  for (BayangTransmitter* t : {&tx, &twin}) {
    t->set_loss_share(0.5);
    t->set_corruption_share(0.5);
    t->power_on();
  }
  clock.advance_to(sim::seconds(3));
  clock2.advance_to(sim::seconds(3));
  EXPECT_EQ(first, second);
  EXPECT_GT(first.size(), 300u);
}

TEST_F(Transmitter, WrongChecksumModeSpoilsEveryDataPacket) {
  tx.set_wrong_checksum(true);
  tx.power_on();
  clock.advance_to(sim::seconds(2.5));
  ASSERT_GT(data_heard().size(), 200u);
  for (const auto& h : data_heard()) EXPECT_NE(h.packet.payload[14], sum_of_bytes_0_to_13(h.packet.payload));
}

TEST_F(Transmitter, IdentityCanBeChanged) {
  tx.set_identity({{1, 2, 3, 4, 5}, {10, 20, 30, 40}});
  auto bind = tx.bind_packet();
  EXPECT_EQ(Bytes(bind.begin() + 1, bind.begin() + 10), (Bytes{1, 2, 3, 4, 5, 10, 20, 30, 40}));
  tx.power_on();
  clock.advance_to(sim::seconds(2) + sim::milliseconds(5));
  auto data = data_heard();
  ASSERT_EQ(data.size(), 3u);
  EXPECT_EQ(data[0].packet.channel, 10);
  EXPECT_EQ(data[1].packet.channel, 20);
  EXPECT_EQ(data[2].packet.address, (Bytes{1, 2, 3, 4, 5}));
}

TEST_F(Transmitter, EventsOfADestroyedTransmitterDoNothing) {
  {
    BayangTransmitter brief{clock, air};
    brief.power_on();
    brief.power_off_at(sim::seconds(1));
  }
  clock.advance_to(sim::seconds(2));
  EXPECT_TRUE(heard.empty());  // even the first packet was still to go
}
