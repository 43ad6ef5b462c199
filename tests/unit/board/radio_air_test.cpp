/*
 * Sends packets over simulated air on a virtual clock and checks when they arrive and which are
 * lost when they overlap. A test schedules transmissions at chosen times and then advances the
 * clock, which is what makes them happen; the listener notes each packet that gets through
 * together with the clock's time.
 */
#include <gtest/gtest.h>

#include <vector>

#include "board/radio_air.h"

namespace {

struct HeardPacket {
  uint64_t at;
  sim::RadioPacket packet;
};

class Air : public ::testing::Test {
 protected:
  Air() {
    air.listen([this](const sim::RadioPacket& p) { heard.push_back({clock.now(), p}); });
  }
  static sim::RadioPacket packet(int channel, uint8_t tag) {
    sim::RadioPacket p;
    p.channel = channel;
    p.address = {1, 2, 3, 4, 5};
    p.payload.assign(15, tag);
    return p;
  }
  void send_at(uint64_t at, sim::RadioPacket p) {
    clock.schedule(at, [this, p] { air.transmit(p); });
  }

  // Must stay declared before air, which is constructed from it: members are initialised in
  // declaration order.
  sim::VirtualClock clock;
  sim::RadioAir air{clock};
  std::vector<HeardPacket> heard;
};

}  // namespace

TEST_F(Air, APacketIsHeardWhenItsAirtimeEnds) {
  // 3 preamble + 5 address + 15 payload + 2 CRC bytes at 1 Mbit/s
  EXPECT_EQ(sim::RadioAir::airtime(packet(0, 0)), sim::microseconds(200));
  send_at(sim::milliseconds(1), packet(7, 0xAB));
  // 25 bytes of 8 bits take 200 us, so at 199 us the packet is still on its way.
  clock.advance_to(sim::milliseconds(1) + sim::microseconds(199));
  EXPECT_TRUE(heard.empty());
  clock.advance(sim::microseconds(1));
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].at, sim::milliseconds(1) + sim::microseconds(200));
  EXPECT_EQ(heard[0].packet.channel, 7);
  EXPECT_EQ(heard[0].packet.payload, std::vector<uint8_t>(15, 0xAB));
}

TEST_F(Air, OverlappingPacketsOnOneChannelGarbleEachOther) {
  struct Case {
    const char* what;
    int second_channel;
    uint64_t second_after;
    std::size_t heard;
  };
  const Case cases[] = {
      {"same channel, overlapping", 3, sim::microseconds(150), 0},
      {"same channel, starting as the first ends", 3, sim::microseconds(200), 2},
      {"other channel, overlapping", 4, sim::microseconds(50), 2},
  };
  for (const Case& c : cases) {
    heard.clear();
    // The clock runs on from case to case, so each start is relative to now. The 2 ms advance
    // outlasts both packets, the later of which ends at 1.4 ms at most.
    uint64_t start = clock.now() + sim::milliseconds(1);
    send_at(start, packet(3, 1));
    send_at(start + c.second_after, packet(c.second_channel, 2));
    clock.advance(sim::milliseconds(2));
    EXPECT_EQ(heard.size(), c.heard) << c.what;
  }
  // Totals over the three cases: two packets sent in each, and only the first case loses its pair.
  EXPECT_EQ(air.packets_sent(), 6u);
  EXPECT_EQ(air.packets_garbled(), 2u);
  EXPECT_EQ(air.packets_heard(), 4u);
}
