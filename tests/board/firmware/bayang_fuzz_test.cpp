#include <cstring>
#include <random>

#include "radio_fixture.h"

namespace {

struct Outputs {
  float rx[4];
  uint8_t aux[AUXNUMBER], lastaux[AUXNUMBER], auxchange[AUXNUMBER];
  uint32_t failsafetime;

  static Outputs now() {
    Outputs o;
    std::memcpy(o.rx, ::rx, sizeof o.rx);
    std::memcpy(o.aux, ::aux, sizeof o.aux);
    std::memcpy(o.lastaux, ::lastaux, sizeof o.lastaux);
    std::memcpy(o.auxchange, ::auxchange, sizeof o.auxchange);
    o.failsafetime = ::failsafetime;
    return o;
  }
  bool same_as(const Outputs& o) const {
    return std::memcmp(rx, o.rx, sizeof rx) == 0 && std::memcmp(aux, o.aux, sizeof aux) == 0 &&
           std::memcmp(lastaux, o.lastaux, sizeof lastaux) == 0 &&
           std::memcmp(auxchange, o.auxchange, sizeof auxchange) == 0 && failsafetime == o.failsafetime;
  }
};

unsigned raw_at(const Payload& p, int at) { return (p[at] & 3u) * 256u + p[at + 1]; }

}  // namespace

class BayangFuzz : public RadioFixture {
 protected:
  void SetUp() override {
    bring_up_radio();
    board.clock.advance(sim::milliseconds(20));
    transmit(bayang_bind(kAddress, kChannels, 0), 0, std::vector<uint8_t>(5, 0));
    step();
    ASSERT_EQ(rxmode, 123);
  }
};

// Random payloads through the transceiver: a quarter with a wrong type byte,
// a quarter of data packets with a wrong checksum, a quarter of valid packets
// with one bit flipped, and a quarter valid. Only the valid ones change
// anything, and they decode to exactly their sticks and switches.
TEST_F(BayangFuzz, OnlyValidDataPacketsEverChangeTheOutputs) {
  std::mt19937 random(20240605);
  auto byte = [&random] { return static_cast<uint8_t>(random()); };
  int valid_packets = 0;
  for (int n = 0; n < 4000; ++n) {
    Payload p;
    for (auto& b : p) b = byte();
    const int kind = n % 4;
    if (kind == 0) {
      if (p[0] == 0xA5) p[0] = 0xA6;
      if (random() % 2) p[14] = bayang_checksum(p);
    } else {
      p[0] = 0xA5;
      p[14] = bayang_checksum(p);
      if (kind == 1) p[14] = static_cast<uint8_t>(p[14] + 1 + random() % 255);
      if (kind == 2) {
        uint32_t bit = random() % 120;
        p[bit / 8] = static_cast<uint8_t>(p[bit / 8] ^ (1u << (bit % 8)));
      }
    }
    const bool valid = kind == 3;
    valid_packets += valid;

    // The control step may have changed the gesture options in between.
    if (n % 97 == 0) aux[4] = static_cast<uint8_t>(!aux[4]);
    const Outputs before = Outputs::now();
    transmit_to_receiver(p);
    step();
    ASSERT_EQ(board.xn297.queued(), 0u) << "packet " << n << " was not read";
    ASSERT_EQ(failsafe, 0);

    const Outputs after = Outputs::now();
    if (!valid) {
      ASSERT_TRUE(after.same_as(before)) << "packet " << n << " of kind " << kind << " changed the outputs";
      continue;
    }
    ASSERT_NE(after.failsafetime, before.failsafetime);
    ASSERT_EQ(rx[0], stick_of(raw_at(p, 4))) << n;
    ASSERT_EQ(rx[1], stick_of(raw_at(p, 6))) << n;
    ASSERT_EQ(rx[2], stick_of(raw_at(p, 10))) << n;
    ASSERT_EQ(rx[3], throttle_of(raw_at(p, 8))) << n;
    ASSERT_EQ(aux[0], (p[2] >> 3) & 1);
    ASSERT_EQ(aux[1], p[1] == 0xFA ? 1 : 0);
    ASSERT_EQ(aux[2], (p[2] >> 1) & 1);
    ASSERT_EQ(aux[3], p[2] & 1);
    for (int i = 0; i < 10; ++i) ASSERT_EQ(auxchange[i], before.lastaux[i] != aux[i] ? 1 : 0) << "entry " << i;
    ASSERT_EQ(auxchange[10], 0);
    ASSERT_EQ(auxchange[11], 0);
  }
  EXPECT_EQ(valid_packets, 1000);
}
