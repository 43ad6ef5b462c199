#include <algorithm>
#include <cstdio>
#include <vector>

#include "radio_fixture.h"
#include "world/bayang_transmitter.h"

namespace {
using Bytes = std::vector<uint8_t>;

struct Sticks {
  float roll, pitch, yaw, throttle;
  bool operator==(const Sticks&) const = default;
};

// What the receiver must make of a transmitter's sticks.
Sticks decoded(const sim::BayangTransmitter& tx) {
  const auto& raw = tx.raw_sticks();
  return {stick_of(raw.roll), stick_of(raw.pitch), stick_of(raw.yaw), throttle_of(raw.throttle)};
}
Sticks current_rx() { return {rx[0], rx[1], rx[2], rx[3]}; }
}  // namespace

// The receiver, polled once per millisecond, against a transmitter in the air.
class BayangLink : public RadioFixture {
 protected:
  struct Poll {
    uint64_t at;       // board time
    uint32_t time;     // the firmware's clock in that poll
    bool valid;        // a valid data packet was decoded
    bool failsafe;
  };

  void SetUp() override { bring_up_radio(); }

  Poll poll() {
    uint32_t before = failsafetime;
    step();
    return Poll{board.clock.now(), globalticks, failsafetime != before, failsafe != 0};
  }
  std::vector<Poll> polls(int n) {
    std::vector<Poll> p;
    for (int i = 0; i < n; ++i) p.push_back(poll());
    return p;
  }
  // Polls until a valid data packet arrives; the number of polls it took, or -1.
  int polls_until_valid(int limit) {
    for (int i = 1; i <= limit; ++i)
      if (poll().valid) return i;
    return -1;
  }
  // Powers the transmitter on and polls until the first data packet is decoded.
  void bind_and_sync() {
    tx.power_on();
    polls(2);
    ASSERT_EQ(rxmode, 123);
    ASSERT_GT(polls_until_valid(2100), 0);
  }
  static uint64_t longest_gap_between_valid(const std::vector<Poll>& p) {
    uint64_t longest = 0, last = p.front().at;
    for (const auto& q : p) {
      if (!q.valid) continue;
      longest = std::max(longest, q.at - last);
      last = q.at;
    }
    return longest;
  }

  sim::BayangTransmitter tx{board.clock, board.air, 11};
};

TEST_F(BayangLink, BindsAfterPowerOnAndFollowsTheHoppingWithoutLosingAPacket) {
  tx.set_sticks({0.25, -0.5, 0.75, 0.6});
  tx.set_switches({true, true, false, true});
  const uint64_t on = board.clock.now();
  tx.power_on();
  polls(2);
  ASSERT_EQ(rxmode, 123);  // the first bind packet
  const auto& id = tx.identity();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(rfchannel[i], id.channels[i]);
  EXPECT_EQ(board.xn297.rx_address(), Bytes(id.address.begin(), id.address.end()));

  // It finds the hopping transmitter within one round of its four channels.
  ASSERT_GT(polls_until_valid(2100), 0);
  const uint64_t data_from = on + sim::BayangTransmitter::kBindPackets * sim::BayangTransmitter::kPacketPeriod;
  EXPECT_LE(board.clock.now() - data_from, sim::milliseconds(10));
  EXPECT_EQ(current_rx(), decoded(tx));
  EXPECT_EQ(aux[0], 1);
  EXPECT_EQ(aux[1], 1);
  EXPECT_EQ(aux[2], 0);
  EXPECT_EQ(aux[3], 1);

  // 10 s of clean link: every packet sent is taken and decoded, sticks follow.
  const uint64_t sent_before = tx.data_packets_sent();
  const uint64_t received_before = board.xn297.packets_received();
  std::vector<Poll> run = polls(5000);
  tx.set_sticks({-1.0, 1.0, 0.0, 0.1});
  auto second = polls(5000);
  run.insert(run.end(), second.begin(), second.end());
  EXPECT_EQ(current_rx(), decoded(tx));

  const int64_t sent = static_cast<int64_t>(tx.data_packets_sent() - sent_before);
  const int64_t valid = std::count_if(run.begin(), run.end(), [](const Poll& p) { return p.valid; });
  const int64_t received = static_cast<int64_t>(board.xn297.packets_received() - received_before);
  EXPECT_GE(sent, 5000);  // 10 s and the polls' own time
  EXPECT_LE(sent - valid, 1);  // at most the last one, still in the air
  EXPECT_EQ(received, valid);
  EXPECT_EQ(board.xn297.packets_dropped_queue_full(), 0u);
  EXPECT_TRUE(std::none_of(run.begin(), run.end(), [](const Poll& p) { return p.failsafe; }));
  EXPECT_LE(longest_gap_between_valid(run), sim::microseconds(2100));  // two polls
}

TEST_F(BayangLink, RegainsTheLinkAfterTheTransmitterWasOffForThreeSeconds) {
  tx.set_sticks({0.5, 0.5, -0.5, 0.3});
  bind_and_sync();
  polls(500);
  ASSERT_EQ(failsafe, 0);

  tx.power_off();
  const uint32_t last_valid = failsafetime;
  const uint64_t off = board.clock.now();
  std::vector<Poll> dark = polls(3000);
  auto raised = std::find_if(dark.begin(), dark.end(), [](const Poll& p) { return p.failsafe; });
  ASSERT_NE(raised, dark.end());
  ASSERT_NE(raised, dark.begin());
  // Raised in the first poll after the second had passed on the firmware's
  // clock, one loop pass (1 ms of board time) after the last poll within it.
  EXPECT_GT(raised->time - last_valid, 1000000u);
  EXPECT_LE((raised - 1)->time - last_valid, 1000000u);
  EXPECT_LE(raised->at - (raised - 1)->at, sim::microseconds(1010));
  EXPECT_LE(raised->at - off, sim::seconds(1));
  EXPECT_TRUE(std::all_of(raised, dark.end(), [](const Poll& p) { return p.failsafe; }));
  EXPECT_EQ(current_rx(), (Sticks{0, 0, 0, 0}));

  // Back on, the transmitter binds again (unheard by the bound receiver),
  // then the first data packet the transceiver takes ends the failsafe.
  tx.set_sticks({-0.25, 0.0, 0.125, 0.8});
  const uint64_t on = board.clock.now();
  tx.power_on();
  const uint64_t received = board.xn297.packets_received();
  std::vector<Poll> back;
  do {
    back.push_back(poll());
  } while (!back.back().valid && back.size() < 3000);
  ASSERT_TRUE(back.back().valid);
  EXPECT_TRUE(std::all_of(back.begin(), back.end() - 1, [](const Poll& p) { return p.failsafe; }));
  EXPECT_FALSE(back.back().failsafe);
  EXPECT_EQ(board.xn297.packets_received(), received + 1);
  EXPECT_LE(board.clock.now() - on, sim::seconds(2) + sim::milliseconds(10));
  EXPECT_EQ(current_rx(), decoded(tx));
}

TEST_F(BayangLink, WithThirtyPercentLostRxStaysCurrentAndFailsafeNeverRises) {
  bind_and_sync();
  tx.set_loss_share(0.3);
  const uint64_t sent_before = tx.data_packets_sent();
  const double values[] = {0.0, 0.5, -0.5, 1.0, -1.0, 0.25, -0.75, 0.9, 0.1, -0.2};
  uint64_t slowest_follow = 0;
  std::vector<Poll> run;
  for (double v : values) {
    Sticks before = current_rx();
    tx.set_sticks({v, -v, v / 2, (v + 1) / 2});
    const uint64_t changed = board.clock.now();
    bool followed = false;
    for (int i = 0; i < 1000; ++i) {
      run.push_back(poll());
      Sticks now = current_rx();
      EXPECT_TRUE(now == before || now == decoded(tx));
      if (!followed && now == decoded(tx)) {
        followed = true;
        slowest_follow = std::max(slowest_follow, board.clock.now() - changed);
      }
    }
    EXPECT_TRUE(followed) << "sticks at " << v;
  }
  const uint64_t gap = longest_gap_between_valid(run);
  const double sent = static_cast<double>(tx.data_packets_sent() - sent_before);
  // A lost packet leaves the receiver a channel behind until the transmitter comes round to it again.
  std::printf("30%% loss: %.0f%% of sent packets decoded, longest gap %.1f ms, sticks followed within %.1f ms\n",
              100.0 * std::count_if(run.begin(), run.end(), [](const Poll& p) { return p.valid; }) /
                  sent,
              sim::to_seconds(gap) * 1e3, sim::to_seconds(slowest_follow) * 1e3);
  EXPECT_TRUE(std::none_of(run.begin(), run.end(), [](const Poll& p) { return p.failsafe; }));
  EXPECT_LT(gap, sim::milliseconds(100));
  EXPECT_LT(slowest_follow, sim::milliseconds(100));
  EXPECT_NEAR(static_cast<double>(tx.packets_lost()) / sent, 0.3, 0.03);
}

TEST_F(BayangLink, CorruptPacketsNeverReachTheSticksOrSwitches) {
  bind_and_sync();
  tx.set_corruption_share(0.3);
  for (int round = 0; round < 8; ++round) {
    Sticks before = current_rx();
    uint8_t aux_before[4] = {aux[0], aux[1], aux[2], aux[3]};
    double v = -0.9 + 0.25 * round;
    bool on = round % 2 == 1;
    tx.set_sticks({v, v / 3, -v, 0.5});
    tx.set_switches({on, on, on, on});
    for (int i = 0; i < 500; ++i) {
      Poll p = poll();
      ASSERT_FALSE(p.failsafe);
      Sticks now = current_rx();
      ASSERT_TRUE(now == before || now == decoded(tx)) << "round " << round << " poll " << i;
      for (int a = 0; a < 4; ++a) ASSERT_TRUE(aux[a] == aux_before[a] || aux[a] == (on ? 1 : 0));
    }
    EXPECT_EQ(current_rx(), decoded(tx));
  }
  EXPECT_GT(tx.packets_corrupted(), 400u);
}

TEST_F(BayangLink, ATransmitterWithWrongChecksumsBindsButNeverFlies) {
  tx.set_sticks({0.5, 0.5, 0.5, 0.9});
  tx.set_switches({true, true, true, true});
  tx.set_wrong_checksum(true);
  tx.power_on();
  std::vector<Poll> run = polls(4000);
  EXPECT_EQ(rxmode, 123);  // bind packets carry no checksum test
  EXPECT_GT(board.xn297.packets_received(), 500u);  // it follows the hopping all the same
  EXPECT_TRUE(std::none_of(run.begin(), run.end(), [](const Poll& p) { return p.valid; }));
  EXPECT_EQ(failsafe, 1);
  EXPECT_EQ(current_rx(), (Sticks{0, 0, 0, 0}));
  for (int a = 0; a < 4; ++a) EXPECT_EQ(aux[a], 0) << "aux " << a;
}

TEST_F(BayangLink, ASecondTransmitterDoesNotDisturbTheBoundLink) {
  tx.set_sticks({0.1, 0.2, 0.3, 0.4});
  bind_and_sync();
  sim::BayangTransmitter other{board.clock, board.air, 12};
  other.set_identity({{0x11, 0x22, 0x33, 0x44, 0x55}, {0x05, 0x15, 0x2A, 0x3C}});
  other.set_sticks({-1.0, -1.0, -1.0, 1.0});
  other.power_on();
  const uint64_t sent_before = tx.data_packets_sent();
  std::vector<Poll> run = polls(5000);
  EXPECT_GT(other.data_packets_sent(), 1000u);
  EXPECT_EQ(current_rx(), decoded(tx));
  const int64_t valid = std::count_if(run.begin(), run.end(), [](const Poll& p) { return p.valid; });
  EXPECT_LE(static_cast<int64_t>(tx.data_packets_sent() - sent_before) - valid, 1);
}
