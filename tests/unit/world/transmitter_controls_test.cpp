/*
 * Checks how pilot input and link state reach a simulated transmitter: switches are read back from
 * packet bytes, sticks from raw channel values, and power from the binding and powered flags.
 */
#include <gtest/gtest.h>

#include "world/transmitter_controls.h"

namespace {

struct TransmitterInHand : ::testing::Test {
  // Members initialise in declaration order, so the clock must precede the air, and both the
  // transmitter built from them.
  sim::VirtualClock clock;
  sim::RadioAir air{clock};
  sim::BayangTransmitter tx{clock, air, 3};
};

TEST_F(TransmitterInHand, SwitchesLandOnTheBitsTheReceiverReads) {
  struct Case {
    sim::StickState state;
    uint8_t byte1, byte2;
  } cases[] = {
      {{0, 0, 0, 0.5, false, false, false, false}, 0xF7, 0x00},
      {{0, 0, 0, 0.5, true, false, false, false}, 0xF7, 0x08},   // level: aux[0] from byte 2 bit 3
      {{0, 0, 0, 0.5, false, true, false, false}, 0xFA, 0x00},   // high rate: aux[1] from byte 1 = 0xFA
      {{0, 0, 0, 0.5, false, false, true, false}, 0xF7, 0x02},   // aux[2] from bit 1
      {{0, 0, 0, 0.5, false, false, false, true}, 0xF7, 0x01},   // aux[3] from bit 0
  };
  // All rows share one transmitter, so each also proves the previous switch was cleared: byte 1
  // must return from 0xFA to 0xF7.
  for (const Case& c : cases) {
    sim::apply_pilot(tx, c.state);
    auto p = tx.data_packet();
    EXPECT_EQ(p[1], c.byte1);
    EXPECT_EQ(p[2], c.byte2);
  }
}

TEST_F(TransmitterInHand, SticksBecomeTheirChannels) {
  sim::StickState state;
  state.roll = 1.0;
  state.pitch = -1.0;
  state.yaw = 0.25;
  state.throttle = 0.8;
  sim::apply_pilot(tx, state);
  EXPECT_EQ(tx.raw_sticks().roll, 1023);
  EXPECT_EQ(tx.raw_sticks().pitch, 0);
  // Consistent with a centre of 512: 512 + 0.25 * 512 = 640. Throttle starts at zero instead: 0.8
  // * 1023 = 818.4, expected as 818.
  EXPECT_EQ(tx.raw_sticks().yaw, 640);
  EXPECT_EQ(tx.raw_sticks().throttle, 818);
}

TEST_F(TransmitterInHand, PowerSwitchesOnlyOnAChange) {
  sim::LinkState on;
  on.powered = true;
  sim::apply_link(tx, on);
  EXPECT_TRUE(tx.binding());
  // Moves past the bind phase, so a restarted one would show as binding() being true again.
  clock.advance_to(sim::seconds(2) + sim::milliseconds(10));
  // Still on: the same state again must not start a new bind phase.
  sim::apply_link(tx, on);
  EXPECT_FALSE(tx.binding());
  EXPECT_TRUE(tx.powered());
  sim::apply_link(tx, sim::LinkState{});
  EXPECT_FALSE(tx.powered());
}

}  // namespace
