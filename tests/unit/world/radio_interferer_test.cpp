// Another device's frames on one channel: they keep the channel busy for the
// share asked, garble what overlaps them there, and leave other channels alone.
#include <gtest/gtest.h>

#include <cmath>

#include "world/radio_interferer.h"

namespace {

// A probe packet every 2 ms on each of two channels, as a transmitter sends
// them; counts what is heard of each.
struct Probe {
  Probe(sim::VirtualClock& clock, sim::RadioAir& air) {
    air.listen([this](const sim::RadioPacket& p) {
      if (p.address == std::vector<uint8_t>{1, 2, 3, 4, 5}) ++heard[p.channel == 0 ? 0 : 1];
    });
    for (uint64_t t = 0; t < sim::seconds(4); t += sim::milliseconds(2)) {
      for (int channel : {0, 30}) {
        clock.schedule(t, [&air, channel] {
          sim::RadioPacket p;
          p.channel = channel;
          p.address = {1, 2, 3, 4, 5};
          p.payload.assign(15, 0xA4);
          air.transmit(p);
        });
      }
    }
  }
  int heard[2] = {0, 0};  // on the interfered channel 0, on channel 30
};

}  // namespace

TEST(RadioInterferer, GarblesItsChannelInTheShareItKeepsBusyAndNoOther) {
  for (double busy : {0.3, 0.8}) {
    SCOPED_TRACE(busy);
    sim::VirtualClock clock;
    sim::RadioAir air(clock);
    Probe probe(clock, air);
    sim::RadioInterferer interferer(clock, air, 0, busy, 7);
    interferer.send_between(0, sim::seconds(4));
    clock.advance_to(sim::seconds(4) + sim::milliseconds(1));

    // Its own frames: busy share of the time, each one airtime long.
    double busy_seen = static_cast<double>(interferer.frames_sent() * sim::RadioInterferer::frame_airtime()) /
                       static_cast<double>(sim::seconds(4));
    EXPECT_NEAR(busy_seen, busy, 0.05);
    // A 200 us probe gets through when it starts in a quiet gap that lasts
    // its airtime: (1 - busy) exp(-200 us / mean gap).
    double airtime = static_cast<double>(sim::RadioInterferer::frame_airtime()) / sim::kCyclesPerMicrosecond;
    double survives = (1 - busy) * std::exp(-200.0 / (airtime * (1 / busy - 1)));
    EXPECT_NEAR(probe.heard[0] / 2000.0, survives, 0.04);
    EXPECT_EQ(probe.heard[1], 2000);
  }
}

TEST(RadioInterferer, SendsNothingOutsideItsTime) {
  sim::VirtualClock clock;
  sim::RadioAir air(clock);
  sim::RadioInterferer interferer(clock, air, 5, 0.5, 1);
  interferer.send_between(sim::milliseconds(10), sim::milliseconds(20));
  clock.advance_to(sim::milliseconds(10) - 1);
  EXPECT_EQ(air.packets_sent(), 0u);
  clock.advance_to(sim::milliseconds(100));
  EXPECT_GT(interferer.frames_sent(), 5u);
  EXPECT_LT(interferer.frames_sent(), 25u);
  EXPECT_EQ(air.packets_sent(), interferer.frames_sent());
  EXPECT_THROW(sim::RadioInterferer(clock, air, 0, 1.0), std::invalid_argument);
}
