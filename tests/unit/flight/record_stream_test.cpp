// A flight's record written to bytes and read back, as a power-on on the
// native engine hands it from its own process.
#include <gtest/gtest.h>

#include <stdexcept>

#include "flight/flight.h"
#include "flight/record_stream.h"

namespace {

// Every field away from its default, every kind of payload.
sim::FlightRecord full_record() {
  sim::FlightRecord r;
  for (int i = 0; i < 3; ++i) {
    sim::LogRow row;
    row.t_s = i * 0.001;
    row.sticks = {0.1, -0.2, 0.3, 0.6};
    row.motor_direction = {1, 1, -1, 0};
    row.altitude_m = 0.5 + i;
    r.rows.push_back(row);
  }
  sim::LedPattern flash{sim::LedPattern::Kind::flashing, 0.1, 0.025};
  r.events = {{0.2, sim::EventKind::main_loop_running},
              {1.5, sim::EventKind::blink_code, 4},
              {2.0, sim::EventKind::led_pattern, flash},
              {2.5, sim::EventKind::direction_change, -1},
              {3.0, sim::EventKind::crash, sim::Crash{3.0, 3.4, 0.2, 54}}};
  r.probes = {{"pulses", 0.05, {9}}, {"duties", 3.1, {0, 0.25, 0.5, 1}}, {"seen", 4.0, {}}};
  r.blink_code = 4;
  r.blink_code_at_s = 7.5;
  r.blink_stop_began_s = 5.5;
  r.calibration_saves = 2;
  r.flash_page.fill(0xFFFFFFFFu);
  r.flash_page[0] = 0xAC;
  r.page_at_start.fill(0x12345678u);
  r.page_at_start[7] = 4;
  r.loop = {100, 999.5, 1020.25, 1001.0};
  r.bridge_violations = {"0.1000 s: both sides", "0.2000 s: again"};
  r.crashes = {{3.0, 3.4, 0.2, 54}};
  r.fault = "bus error at 0x40005410";
  r.main_loop_reached = true;
  r.stray_flash_stores = {"a plain 4-byte store of 0x1 to 0x08007C00 at 1.000 s"};
  r.power_ons = {{{1, 2, 3}, {4, 5, 6}, 7, 8}, {}};
  r.duration_s = 12.5;
  r.battery_charge_start = 0.9;
  r.battery_charge_end = 0.8;
  sim::PilotControls tilted;
  tilted.sticks.roll = -0.25;
  tilted.sticks.throttle = 0.7;
  tilted.sticks.high_rate = true;
  tilted.transmitter_on = true;
  r.pilot_changes = {{0.0, {}}, {2.6, tilted}};
  return r;
}

TEST(RecordStream, EveryFieldComesBackAsItWent) {
  // A new field of the record changes its size: list it in fields() beside
  // the record (flight/flight.h) and set it in full_record() above.
  EXPECT_EQ(sizeof(sim::FlightRecord), 2368u) << "the record has a field this test does not know";
  const sim::FlightRecord sent = full_record();
  sim::ByteWriter bytes;
  sim::RecordWriter writer(bytes);
  writer(sent);
  sim::FlightRecord got;
  sim::RecordReader reader(bytes.bytes());
  reader(got);
  EXPECT_TRUE(reader.at_end());
  EXPECT_EQ(got, sent);
  EXPECT_EQ(got.events[2].leds().describe(), "75 ms off, 25 ms on");
  EXPECT_EQ(got.events[4].describe(), "crash: 3.4 m/s down, 0.2 m/s sideways, tilted 54 deg");
}

TEST(RecordStream, ACutStreamIsAnErrorNotARecord) {
  sim::ByteWriter bytes;
  sim::RecordWriter writer(bytes);
  writer(full_record());
  for (size_t keep : {size_t{0}, size_t{7}, bytes.bytes().size() / 2, bytes.bytes().size() - 1}) {
    std::string cut = bytes.bytes().substr(0, keep);
    sim::FlightRecord got;
    sim::RecordReader reader(cut);
    EXPECT_THROW(reader(got), std::runtime_error) << keep << " bytes";
  }
}

TEST(RecordStream, AnUnknownPayloadIsAnError) {
  sim::ByteWriter bytes;
  bytes.put(1.0);                     // t_s
  bytes.put(sim::EventKind::bound);   // kind
  bytes.put<uint64_t>(4);             // the payload holds no fifth alternative
  sim::TimelineEvent got;
  sim::RecordReader reader(bytes.bytes());
  EXPECT_THROW(reader(got), std::runtime_error);
}

}  // namespace
