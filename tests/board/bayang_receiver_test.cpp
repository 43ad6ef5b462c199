#include <vector>

#include "radio_fixture.h"

namespace {
using Bytes = std::vector<uint8_t>;

Payload with_checksum(Payload p) {
  p[14] = bayang_checksum(p);
  return p;
}
}  // namespace

// The receiver driven call by call, one poll per millisecond of board time,
// with packets put in the air for the transceiver it is tuned to.
class BayangReceiver : public RadioFixture {
 protected:
  void SetUp() override {
    bring_up_radio();
    board.clock.advance(sim::milliseconds(20));
    // What a poll with nothing received costs before it reads the time.
    align_to_tick();
    set_firmware_clock(20000);
    checkrx();
    poll_cost_ = globalticks - 20000;
  }

  void align_to_tick() {
    uint32_t now = board.systick.current();
    advance_until_counter(now == 0 ? board.systick.reload() : now - 1);
  }
  // One poll with nothing received, made when the firmware's clock reads `us`.
  void checkrx_at(uint32_t us) {
    align_to_tick();
    set_firmware_clock(us - poll_cost_);
    checkrx();
    ASSERT_EQ(globalticks, us);
  }
  // A packet to the receiver, read at the next poll; true when it was taken as valid data.
  bool deliver(const Payload& p) {
    uint32_t before = failsafetime;
    transmit_to_receiver(p);
    step();
    return failsafetime != before;
  }
  void bind() {
    transmit(bayang_bind(kAddress, kChannels, 0), 0, Bytes(5, 0));
    step();
    ASSERT_EQ(rxmode, 123);
  }
  std::vector<sim::Xn297::Frame> frames_since(std::size_t mark) const {
    const auto& f = board.xn297.frames();
    return {f.begin() + static_cast<long>(mark), f.end()};
  }
  int channel_writes_since(std::size_t mark) const {
    int n = 0;
    for (const auto& f : frames_since(mark)) n += f.mosi.size() == 2 && f.mosi[0] == 0x25;
    return n;
  }
  void expect_tuned_to_chan() {
    EXPECT_EQ(board.xn297.rf_channel(), kChannels[chan]) << "chan " << chan;
  }
  void expect_sticks(float roll, float pitch, float yaw, float throttle) {
    EXPECT_EQ(rx[0], roll);
    EXPECT_EQ(rx[1], pitch);
    EXPECT_EQ(rx[2], yaw);
    EXPECT_EQ(rx[3], throttle);
  }

  uint32_t poll_cost_ = 0;
};

// --- binding ---

class BayangBind : public BayangReceiver, public ::testing::WithParamInterface<int> {};

TEST_P(BayangBind, BindPacketIsTakenWhateverByte14HoldsAndHopsAtOnce) {
  Payload bind = bayang_bind(kAddress, kChannels, 0);
  bind[14] = GetParam() < 0 ? bayang_checksum(bind) : static_cast<uint8_t>(GetParam());
  bind[10] = 0x77;  // unused bytes play no part
  std::size_t mark = board.xn297.frames().size();
  transmit(bind, 0, Bytes(5, 0));
  step();

  EXPECT_EQ(rxmode, 123);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(rfchannel[i], kChannels[i]);
  EXPECT_EQ(board.xn297.rx_address(), Bytes(kAddress.begin(), kAddress.end()));
  // The time-out test runs after the bind with lastrxtime still 0: it hops to rfchannel[1].
  EXPECT_EQ(chan, 1);
  EXPECT_EQ(board.xn297.rf_channel(), kChannels[1]);
  EXPECT_EQ(lastrxtime, globalticks);
  std::vector<Bytes> sent;
  for (const auto& f : frames_since(mark)) sent.push_back(f.mosi);
  Bytes read(16, 0x00);
  read[0] = 0x61;
  EXPECT_EQ(sent, (std::vector<Bytes>{{0x00}, read, {0x2A, 0x4B, 0x9C, 0x61, 0xD2, 0x37}, {0x25, 0x0B}, {0x25, 0x23}}));
  EXPECT_EQ(failsafetime, 0u);  // a bind packet is no valid data
}

INSTANTIATE_TEST_SUITE_P(Byte14, BayangBind, ::testing::Values(-1, 0x00, 0x5A, 0xFF));

TEST_F(BayangReceiver, DataWhileBindingIsIgnoredAndNothingHops) {
  std::size_t mark = board.xn297.frames().size();
  Payload data = bayang_data(0, 1023, 1023, 0, 0xFA, 0x0B);
  EXPECT_FALSE(deliver(data));
  for (int i = 0; i < 100; ++i) step();  // no time-out hops while binding
  EXPECT_EQ(rxmode, 0);
  expect_sticks(0, 0, 0, 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(aux[i], 0) << "aux " << i;
  EXPECT_EQ(channel_writes_since(mark), 0);
  EXPECT_EQ(board.xn297.rf_channel(), 0);
  EXPECT_EQ(board.xn297.queued(), 0u);  // it was read and dropped
  bind();
}

TEST_F(BayangReceiver, BindPacketWhileBoundIsIgnoredButHops) {
  bind();
  ASSERT_TRUE(deliver(bayang_data(100, 200, 300, 400)));
  int chan_before = chan;
  uint32_t valid_at = failsafetime;
  Payload other = bayang_bind({1, 2, 3, 4, 5}, {1, 2, 3, 4}, 0);
  EXPECT_FALSE(deliver(other));
  EXPECT_EQ(chan, (chan_before + 1) % 4);
  expect_tuned_to_chan();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(rfchannel[i], kChannels[i]);
  EXPECT_EQ(board.xn297.rx_address(), Bytes(kAddress.begin(), kAddress.end()));
  EXPECT_GT(lastrxtime, valid_at);     // the read set it ...
  EXPECT_LT(globalticks - lastrxtime, 100u);  // ... in this call, before the payload read
  EXPECT_EQ(failsafetime, valid_at);
  expect_sticks(stick_of(100), stick_of(200), stick_of(400), throttle_of(300));
}

TEST_F(BayangReceiver, EveryPacketReadHopsOnAroundTheFourChannels) {
  bind();
  // valid, corrupt and wrongly typed packets all hop
  Payload bad_sum = bayang_data(1, 2, 3, 4);
  bad_sum[14] ^= 0x10;
  Payload bad_type = with_checksum(Payload{0x55});
  const Payload packets[] = {bayang_data(1, 2, 3, 4), bad_sum, bad_type, bayang_data(5, 6, 7, 8), bad_sum};
  const int expected_chan[] = {2, 3, 0, 1, 2};
  for (int i = 0; i < 5; ++i) {
    std::size_t mark = board.xn297.frames().size();
    deliver(packets[i]);
    EXPECT_EQ(chan, expected_chan[i]) << "packet " << i;
    expect_tuned_to_chan();
    // status poll, then the hop, then the payload read
    auto frames = frames_since(mark);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[1].mosi, (Bytes{0x25, kChannels[expected_chan[i]]}));
    EXPECT_EQ(frames[2].mosi.size(), 16u);
    EXPECT_EQ(frames[2].mosi[0], 0x61);
  }
}

// --- decoding ---

TEST_F(BayangReceiver, SticksScaleTheTenBitValuesAndIgnoreTheUpperBits) {
  bind();
  struct Case {
    uint8_t bytes[8];  // packet bytes 4..11: roll, pitch, throttle, yaw, high byte first
    float roll, pitch, throttle, yaw;
  };
  const float full = 0.998046875f;
  const Case cases[] = {
      {{0x00, 0x00, 0x02, 0x00, 0x03, 0xFF, 0x03, 0xFF}, -1.0f, 0.0f, throttle_of(1023), full},
      {{0x03, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00}, full, -1.0f, 0.0f, 0.0f},
      {{0xFC, 0x00, 0xFE, 0x00, 0xFF, 0xFF, 0xFB, 0xFF}, -1.0f, 0.0f, throttle_of(1023), full},
      {{0x81, 0x55, 0x02, 0x01, 0x42, 0x00, 0x01, 0xFF}, -0.333984375f, 0.001953125f, throttle_of(512), -0.001953125f},
  };
  for (const Case& c : cases) {
    Payload p{0xA5, 0xF7, 0x00, 0x00};
    for (int i = 0; i < 8; ++i) p[4 + i] = c.bytes[i];
    ASSERT_TRUE(deliver(with_checksum(p)));
    expect_sticks(c.roll, c.pitch, c.yaw, c.throttle);
  }
}

TEST_F(BayangReceiver, ThrottleFullScaleStaysBelowOne) {
  bind();
  ASSERT_TRUE(deliver(bayang_data(512, 512, 1023, 512)));
  EXPECT_EQ(rx[3], 1023 * 0.000976562f);
  EXPECT_NE(rx[3], 1023.0f / 1024.0f);  // the constant is 0.000976562, not 1/1024
  EXPECT_NEAR(rx[3], 0.999023f, 1e-6f);
  ASSERT_TRUE(deliver(bayang_data(512, 512, 0, 512)));
  EXPECT_EQ(rx[3], 0.0f);
}

TEST_F(BayangReceiver, OnlyDataPacketsWhoseSumMatchesByte14AreTaken) {
  bind();
  // bytes 0..13 sum to 0x1FF: A5 + FA + 60
  Payload sum1ff{0xA5, 0xFA};
  sum1ff[9] = 0x60;
  Payload sum2ff = sum1ff;  // 0x100 more
  sum2ff[3] = 0xFF;
  sum2ff[12] = 0x01;
  auto with_byte14 = [](Payload p, uint8_t b) {
    p[14] = b;
    return p;
  };
  struct Case {
    const char* what;
    Payload packet;
    bool valid;
  };
  const Case cases[] = {
      {"sum 0x1FF, byte 14 0xFE", with_byte14(sum1ff, 0xFE), false},
      {"sum 0x1FF, byte 14 0x00", with_byte14(sum1ff, 0x00), false},
      {"sum 0x1FF, byte 14 0xFF", with_byte14(sum1ff, 0xFF), true},
      {"sum 0x2FF, byte 14 0xFF", with_byte14(sum2ff, 0xFF), true},
      {"type 0xA6", with_checksum(Payload{0xA6, 0xFA, 0x08}), false},
      {"type 0x00", with_checksum(Payload{0x00, 0xFA, 0x08}), false},
      {"type 0xA4", with_checksum(Payload{0xA4, 0xFA, 0x08}), false},
  };
  ASSERT_TRUE(deliver(bayang_data(700, 300, 200, 900)));
  for (const Case& c : cases) {
    float before[4] = {rx[0], rx[1], rx[2], rx[3]};
    uint8_t aux1 = aux[1], aux0 = aux[0];
    EXPECT_EQ(deliver(c.packet), c.valid) << c.what;
    if (c.valid) {
      expect_sticks(-1.0f, -1.0f, -1.0f, throttle_of(0x60));
      EXPECT_EQ(aux[1], 1);
    } else {
      expect_sticks(before[0], before[1], before[2], before[3]);
      EXPECT_EQ(aux[1], aux1) << c.what;
      EXPECT_EQ(aux[0], aux0) << c.what;
    }
  }
}

TEST_F(BayangReceiver, SwitchesComeFromBytes1And2) {
  bind();
  struct Case {
    uint8_t byte1, byte2;
    uint8_t aux0, aux1, aux2, aux3;
  };
  const Case cases[] = {
      {0xFA, 0x0B, 1, 1, 1, 1}, {0xFB, 0x04, 0, 0, 0, 0}, {0x00, 0x0B, 1, 0, 1, 1}, {0xFA, 0xF4, 0, 1, 0, 0},
      {0xF7, 0x08, 1, 0, 0, 0}, {0xF7, 0x02, 0, 0, 1, 0}, {0xF7, 0x01, 0, 0, 0, 1}, {0xF7, 0xF7, 0, 0, 1, 1},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(deliver(bayang_data(512, 512, 0, 512, c.byte1, c.byte2)));
    SCOPED_TRACE(testing::Message() << "bytes " << std::hex << int(c.byte1) << " " << int(c.byte2));
    EXPECT_EQ(aux[0], c.aux0);
    EXPECT_EQ(aux[1], c.aux1);
    EXPECT_EQ(aux[2], c.aux2);
    EXPECT_EQ(aux[3], c.aux3);
    EXPECT_EQ(aux[10], 1);
    EXPECT_EQ(aux[11], 0);
  }
}

TEST_F(BayangReceiver, AuxchangeMarksTheOnePacketInWhichASwitchChanged) {
  bind();
  auto flip = [](bool on) { return bayang_data(512, 512, 0, 512, 0xF7, on ? 0x08 : 0x00); };
  auto changed = [] {
    std::vector<int> v;
    for (int i = 0; i < AUXNUMBER; ++i)
      if (auxchange[i]) v.push_back(i);
    return v;
  };
  ASSERT_TRUE(deliver(flip(false)));
  EXPECT_EQ(changed(), std::vector<int>{});
  ASSERT_TRUE(deliver(flip(true)));
  EXPECT_EQ(changed(), std::vector<int>{0});
  // it stays marked through polls without a packet and through a rejected packet
  for (int i = 0; i < 5; ++i) step();
  Payload bad = flip(false);
  bad[14] ^= 1;
  EXPECT_FALSE(deliver(bad));
  EXPECT_EQ(changed(), std::vector<int>{0});
  EXPECT_EQ(aux[0], 1);
  ASSERT_TRUE(deliver(flip(true)));
  EXPECT_EQ(changed(), std::vector<int>{});
  // a gesture option set between packets shows at the next one; the fixed channels never
  aux[4] = 1;
  ASSERT_TRUE(deliver(bayang_data(512, 512, 0, 512, 0xFA, 0x09)));
  EXPECT_EQ(changed(), (std::vector<int>{1, 3, 4}));
  ASSERT_TRUE(deliver(bayang_data(512, 512, 0, 512, 0xFA, 0x09)));
  EXPECT_EQ(changed(), std::vector<int>{});
  EXPECT_EQ(lastaux[4], 1);
}

// --- time-outs ---

TEST_F(BayangReceiver, FailsafeAfterMoreThanOneSecondWithoutValidData) {
  bind();
  ASSERT_TRUE(deliver(bayang_data(100, 200, 300, 400, 0xFA, 0x0B)));
  const uint32_t t = failsafetime;
  EXPECT_EQ(failsafe, 0);
  checkrx_at(t + 1000000);
  EXPECT_EQ(failsafe, 0);
  expect_sticks(stick_of(100), stick_of(200), stick_of(400), throttle_of(300));
  checkrx_at(t + 1000001);
  EXPECT_EQ(failsafe, 1);
  expect_sticks(0, 0, 0, 0);
  EXPECT_EQ(aux[0], 1);  // switches keep their values
  EXPECT_EQ(aux[1], 1);
  // a packet that fails its checksum does not end it, a valid one does
  Payload bad = bayang_data(1, 2, 3, 4);
  bad[14] ^= 0x80;
  EXPECT_FALSE(deliver(bad));
  EXPECT_EQ(failsafe, 1);
  ASSERT_TRUE(deliver(bayang_data(1, 2, 3, 4)));
  EXPECT_EQ(failsafe, 0);
  expect_sticks(stick_of(1), stick_of(2), stick_of(4), throttle_of(3));
}

TEST_F(BayangReceiver, FailsafeRisesAfterTheFirstSecondWhileStillBinding) {
  checkrx_at(1000000);
  EXPECT_EQ(failsafe, 0);
  checkrx_at(1000001);
  EXPECT_EQ(failsafe, 1);
  EXPECT_EQ(rxmode, 0);
}

TEST_F(BayangReceiver, TimeOutHopsWhenMoreThan13msPassWithoutAPacket) {
  bind();
  ASSERT_TRUE(deliver(bayang_data(1, 2, 3, 4)));
  for (int hop = 0; hop < 5; ++hop) {
    const uint32_t last = lastrxtime;
    const int from = chan;
    checkrx_at(last + 13000);
    EXPECT_EQ(chan, from) << "hop " << hop;
    checkrx_at(last + 13001);
    EXPECT_EQ(chan, (from + 1) % 4) << "hop " << hop;
    EXPECT_EQ(lastrxtime, last + 13001);
    expect_tuned_to_chan();
  }
}

TEST_F(BayangReceiver, WithOnePollPerMillisecondItHopsAtTheFirstPollAfter13ms) {
  bind();
  ASSERT_TRUE(deliver(bayang_data(1, 2, 3, 4)));
  std::vector<int> hop_polls;
  for (int poll = 1; poll <= 80; ++poll) {
    int before = chan;
    step();
    if (chan != before) hop_polls.push_back(poll);
  }
  // the firmware's clock gains a few us per poll, so 13 polls are past 13000 us
  EXPECT_EQ(hop_polls, (std::vector<int>{13, 26, 39, 52, 65, 78}));
}

TEST_F(BayangReceiver, TimeOutsSurviveTheClockWrap) {
  bind();
  transmit_to_receiver(bayang_data(1, 2, 3, 4));
  board.clock.advance(sim::milliseconds(1));
  align_to_tick();
  set_firmware_clock(0xFFFFFFFFu - 5000);
  checkrx();
  ASSERT_EQ(failsafe, 0);
  const uint32_t t = failsafetime;
  ASSERT_GT(t, 0xFFFFFFFFu - 5000);

  // the time-out hop across the wrap
  const int from = chan;
  checkrx_at(t + 13000);
  EXPECT_EQ(chan, from);
  checkrx_at(t + 13001);
  EXPECT_EQ(chan, (from + 1) % 4);
  EXPECT_LT(lastrxtime, 20000u);  // wrapped
  checkrx_at(lastrxtime + 13001);
  EXPECT_EQ(chan, (from + 2) % 4);

  // and failsafe one second after the packet, counted across the wrap
  checkrx_at(t + 1000000);
  EXPECT_EQ(failsafe, 0);
  expect_sticks(stick_of(1), stick_of(2), stick_of(4), throttle_of(3));
  checkrx_at(t + 1000001);
  EXPECT_EQ(failsafe, 1);
}

// The time of a payload read is taken after the hop to the next channel: it
// is the moment the read begins, which the time-out and the failsafe count from.
TEST_F(BayangReceiver, APayloadsTimeIsTakenAfterTheHop) {
  bind();
  for (int i = 0; i < 3; ++i) {
    step();
    transmit_to_receiver(bayang_data(512, 512, 600, 512));
    board.clock.advance(sim::milliseconds(1));
    align_to_tick();
    const uint64_t b0 = board.clock.now();
    set_firmware_clock(100000 + 10000 * i);
    const std::size_t mark = board.xn297.frames().size();
    checkrx();
    auto frames = frames_since(mark);
    ASSERT_EQ(frames.size(), 3u);
    ASSERT_EQ(frames[1].mosi[0], 0x25);
    // Firmware microseconds at the hop's end and at the payload read's start.
    auto us_at = [&](uint64_t cycle) { return 100000 + 10000 * i + static_cast<double>(cycle - b0) / sim::kCyclesPerMicrosecond; };
    EXPECT_GE(lastrxtime, us_at(frames[1].deselected_at) - 1) << i;
    EXPECT_LE(lastrxtime, us_at(frames[2].selected_at) + 3 + 1) << i;
    EXPECT_EQ(failsafetime, lastrxtime);
  }
}
