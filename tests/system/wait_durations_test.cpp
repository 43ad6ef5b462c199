// The engines agree on how long the firmware's bounded waits last: a poll
// costs the same board time on both, so a poll budget runs out at the same
// moment and a fault on the bus ends the same way. In the running loop the
// sensor holds the clock low before one byte of a burst for a while; the
// failed transactions counted by the end are the same on both engines.
#include <gtest/gtest.h>

#include <cstdio>

#include "emulated_fixture.h"
#include "flight_fixture.h"

namespace {

constexpr double kStallAt_s = 4.0;  // well into the loop, bound

uint32_t failed_transactions(sim::EngineKind engine, double stall_ms) {
  sim::FlightSetup setup;
  setup.scenario = scenario_from("duration = 4.5\n[transmitter]\npower_on = 0.5\n");
  setup.engine = engine;
  setup.image_path = chip_image("firmware");
  setup.physics = false;
  const uint64_t hold = static_cast<uint64_t>(stall_ms * 1000.0 * sim::kCyclesPerMicrosecond);
  setup.prepare = [hold](sim::Board& board, int) {
    board.clock.schedule(sim::seconds(kStallAt_s), [&board, hold] { board.motion_sensor.stretch_byte_of_next_read(5, hold); });
  };
  sim::FlightRecord r = sim::fly(setup);
  EXPECT_EQ(r.blink_code, 0);
  return r.power_ons.at(0).liberror;
}

}  // namespace

// From a stall shorter than one byte's budget (no failure) to one that
// outlasts the read and its retry.
TEST(WaitDurations, AStalledClockCostsTheSameFailedTransactionsOnBothEngines) {
  for (double stall_ms : {0.5, 2.0, 5.0, 9.0}) {
    uint32_t native = failed_transactions(sim::EngineKind::native, stall_ms);
    uint32_t emulated = failed_transactions(sim::EngineKind::emulated, stall_ms);
    std::printf("  SCL held %4.1f ms: %u failed transactions native, %u emulated\n", stall_ms, native, emulated);
    EXPECT_EQ(native, emulated) << "SCL held " << stall_ms << " ms";
  }
}
