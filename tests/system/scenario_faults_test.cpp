// Every fault kind a scenario file can inject, flown from a file, with what
// it does to the board and the firmware on it.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "emulated_fixture.h"
#include "flight_fixture.h"

namespace {

// Bound at about 2.3 s (the transmitter on at 0.5 s); with `running` the
// throttle goes to 0.8 at 2.6 s and the motors run on the bench.
std::string bench(double duration, bool running, const std::string& faults) {
  std::string text = "duration = " + std::to_string(duration) + "\n[transmitter]\npower_on = 0.5\n";
  if (running) text += "[[sticks]]\nat = 2.6\nthrottle = 0.8\n";
  return text + faults;
}

std::string calibrating(const std::string& faults) {
  return bench(9.0, false, "[[gestures]]\nat = 1.5\ngesture = \"calibrate\"\n" + faults);
}

double mean_abs(const sim::FlightRecord& r, double from, double until, const std::function<double(const sim::LogRow&)>& of) {
  double sum = 0;
  int n = 0;
  for (const sim::LogRow& row : r.rows)
    if (row.t_s >= from && row.t_s < until) {
      sum += std::fabs(of(row));
      ++n;
    }
  return n ? sum / n : 0;
}

double rms_change(const sim::FlightRecord& r, double from, double until, size_t axis) {
  double sum = 0, last = 0;
  int n = 0;
  for (const sim::LogRow& row : r.rows)
    if (row.t_s >= from && row.t_s < until) {
      if (n) sum += (row.gyro[axis] - last) * (row.gyro[axis] - last);
      last = row.gyro[axis];
      ++n;
    }
  return n > 1 ? std::sqrt(sum / (n - 1)) : 0;
}

// The link lost at about `lost_at` and, when `back_at` is given, back then.
void expect_link_lost(const sim::FlightRecord& r, double lost_at, std::optional<double> back_at = std::nullopt) {
  std::optional<double> lost = sim::first_time(r, sim::EventKind::link_lost, 2.5);
  ASSERT_TRUE(lost);
  EXPECT_NEAR(*lost, lost_at, 0.1);
  if (!back_at) return;
  std::optional<double> back = sim::first_time(r, sim::EventKind::link_back, *lost);
  ASSERT_TRUE(back);
  EXPECT_NEAR(*back, *back_at, 0.2);
}

uint32_t liberror(const sim::FlightRecord& r) { return r.power_ons.empty() ? 0 : r.power_ons.back().liberror; }

bool page_erased(const sim::FlightRecord& r) {
  for (uint32_t w : r.flash_page)
    if (w != sim::FlashController::kErased) return false;
  return true;
}

struct Case {
  const char* kind;
  std::string scenario;
  std::function<void(const sim::FlightRecord&)> check;
  // Extra watching the test does beside the fault (probes of the board).
  std::function<void(sim::PowerOnAccess&)> watch = {};
  sim::EngineKind engine = sim::EngineKind::native;
};

sim::FlightRecord fly_case(const Case& c) {
  sim::FlightSetup setup;
  setup.scenario = scenario_from(c.scenario);
  setup.engine = c.engine;
  setup.image_path = chip_image("firmware");
  setup.physics = false;
  setup.stop_after_blink_s = 0.2;
  setup.inject = c.watch;
  return sim::fly(setup);
}

// Counts the SCL pulses until SDA is let go at power-on.
void count_pulses_to_release(sim::PowerOnAccess& a) {
  auto pulses = std::make_shared<int>(0);
  auto released = std::make_shared<bool>(false);
  sim::Board* board = &a.board;
  auto probe = a.probe;
  a.board.i2c_bus.on_scl_pulse([=] {
    ++*pulses;
    if (!*released && board->i2c_bus.sda()) {
      *released = true;
      probe("SDA let go after pulses", {static_cast<double>(*pulses)});
    }
  });
}

// Counts what goes on the air: bind packets after 3 s, garbled packets, at `at`.
void count_air(sim::PowerOnAccess& a, double at) {
  auto binds = std::make_shared<int>(0);
  sim::Board* board = &a.board;
  a.board.air.listen([binds, board](const sim::RadioPacket& p) {
    if (board->clock.now_seconds() > 3.0 && !p.payload.empty() && p.payload[0] == 0xA4) ++*binds;
  });
  auto probe = a.probe;
  a.board.clock.schedule(sim::seconds(at), [=] {
    probe("bind packets after 3 s", {static_cast<double>(*binds)});
    probe("garbled", {static_cast<double>(board->air.packets_garbled())});
  });
}

double probed(const sim::FlightRecord& r, const char* name) {
  const sim::Probe* p = sim::find_probe(r, name);
  return p && !p->value.empty() ? p->value[0] : -1;
}

std::vector<Case> cases() {
  using R = const sim::FlightRecord&;
  return {
      {"sensor_absent", bench(6, false, "[[faults]]\nkind = \"sensor_absent\"\nfrom = 0\n"),
       [](R r) {
         EXPECT_EQ(r.blink_code, 4);
         EXPECT_FALSE(sim::first(r, sim::EventKind::main_loop_running));
       }},
      {"sensor_absent for 10 ms in the loop", bench(4, false, "[[faults]]\nkind = \"sensor_absent\"\nfrom = 3.0\nuntil = 3.01\n"),
       // A few transactions fail while it is away (each spends the driver's
       // poll budget), fewer than the 20 the loop stops at; then it answers again.
       [](R r) {
         EXPECT_GT(liberror(r), 0u);
         EXPECT_LE(liberror(r), 20u);
         EXPECT_EQ(r.blink_code, 0);
       }},
      {"refused_transactions", bench(4, false, "[[faults]]\nkind = \"refused_transactions\"\nfrom = 3\ncount = 5\n"),
       [](R r) { EXPECT_EQ(liberror(r), 5u); }},
      {"lost_byte", bench(4, false, "[[faults]]\nkind = \"lost_byte\"\nfrom = 3\nbyte = 5\n"),
       [](R r) { EXPECT_EQ(liberror(r), 1u); }},
      {"sda_held", bench(3, false, "[[faults]]\nkind = \"sda_held\"\nfrom = 0\npulses = 9\n"),
       [](R r) {
         EXPECT_EQ(probed(r, "SDA let go after pulses"), 9);
         EXPECT_TRUE(sim::first(r, sim::EventKind::main_loop_running));
         EXPECT_EQ(liberror(r), 0u);
       },
       count_pulses_to_release},
      {"gyro_offset", bench(5, false, "[[faults]]\nkind = \"gyro_offset\"\nfrom = 3\nuntil = 4\ncounts = [0, 0, 300]\n"),
       [](R r) {
         auto yaw = [](const sim::LogRow& row) { return row.gyro[2]; };
         // 300 counts at 16.4 per deg/s: 0.32 rad/s on the yaw axis while it lasts.
         EXPECT_NEAR(mean_abs(r, 3.1, 3.9, yaw), 0.32, 0.05);
         EXPECT_LT(mean_abs(r, 4.1, 4.9, yaw), 0.02);
         EXPECT_LT(mean_abs(r, 2.5, 2.9, yaw), 0.02);
       }},
      {"accel_offset", bench(6, false, "[[faults]]\nkind = \"accel_offset\"\nfrom = 3\ncounts = [0, 700, 0]\n"),
       [](R r) {
         auto roll = [](const sim::LogRow& row) { return row.estimated_deg[0]; };
         EXPECT_LT(mean_abs(r, 2.5, 2.9, roll), 0.5);
         EXPECT_GT(mean_abs(r, 5.5, 6.0, roll), 2.0);  // the estimate leans towards the false gravity
       }},
      {"sensor_noise", bench(5, false, "[[faults]]\nkind = \"sensor_noise\"\nfrom = 3\nuntil = 4\ngyro_noise = 200\n"),
       [](R r) {
         EXPECT_GT(rms_change(r, 3.1, 3.9, 0), 10 * rms_change(r, 4.2, 4.9, 0));
       }},
      {"transmitter_off", bench(9, false, "[[faults]]\nkind = \"transmitter_off\"\nfrom = 3\nuntil = 4\n"),
       // Back on at 4 s: 2 s of bind packets the bound receiver ignores, then data.
       [](R r) { expect_link_lost(r, 4.0, 6.0); }},
      {"packet_loss", bench(6, false, "[[faults]]\nkind = \"packet_loss\"\nfrom = 3\nuntil = 5\nshare = 1.0\n"),
       [](R r) { expect_link_lost(r, 4.0, 5.0); }},
      {"bit_errors", bench(5, false, "[[faults]]\nkind = \"bit_errors\"\nfrom = 3\nshare = 1.0\n"),
       // Every packet has a bit flipped after its checksum: none is taken, the link is lost.
       [](R r) { expect_link_lost(r, 4.0); }},
      {"second_transmitter", bench(6, false, "[[faults]]\nkind = \"second_transmitter\"\nfrom = 3\n"),
       [](R r) {
         EXPECT_GT(probed(r, "bind packets after 3 s"), 100);
         EXPECT_FALSE(sim::first(r, sim::EventKind::link_lost, 2.5));
       },
       [](sim::PowerOnAccess& a) { count_air(a, 5.9); }},
      {"interference", bench(4, false, "[[faults]]\nkind = \"interference\"\nfrom = 0\nuntil = 2.0\nchannel = 0\nshare = 0.8\n"),
       [](R r) { EXPECT_GT(probed(r, "garbled"), 100); },
       [](sim::PowerOnAccess& a) { count_air(a, 3.9); }},
      {"pll_never_locks", bench(3, false, "[[faults]]\nkind = \"pll_never_locks\"\nfrom = 0\n"),
       [](R r) {
         EXPECT_FALSE(sim::first(r, sim::EventKind::main_loop_running));
         EXPECT_EQ(r.blink_code, 0);
         EXPECT_FALSE(sim::motors_ever_driven(r));
       }},
      {"hsi_never_stable", bench(3, false, "[[faults]]\nkind = \"hsi_never_stable\"\nfrom = 0\n"),
       [](R r) {
         EXPECT_FALSE(sim::first(r, sim::EventKind::main_loop_running));
         EXPECT_EQ(r.blink_code, 0);
       }},
      {"flash_write_protect", calibrating("[[faults]]\nkind = \"flash_write_protect\"\nfrom = 0\n"),
       [](R r) {
         EXPECT_TRUE(page_erased(r));
         EXPECT_FALSE(sim::first(r, sim::EventKind::calibration_written));
       }},
      {"power_cut_in_save", calibrating("[[faults]]\nkind = \"power_cut_in_save\"\nfrom = 0\noperations = 1\n"),
       [](R r) {
         // The erase went through, no word after it.
         EXPECT_TRUE(page_erased(r));
         EXPECT_TRUE(sim::first(r, sim::EventKind::calibration_erased));
         EXPECT_FALSE(sim::first(r, sim::EventKind::calibration_written));
       }},
      {"bus_error", bench(11, true, "[[faults]]\nkind = \"bus_error\"\nfrom = 3\n"),
       [](R r) {
         EXPECT_EQ(r.blink_code, 5);
         EXPECT_FALSE(r.fault.empty());
       }},
      {"undefined_instruction", bench(11, true, "[[faults]]\nkind = \"undefined_instruction\"\nfrom = 3\nfunction = \"_Z7controlv\"\n"),
       [](R r) {
         EXPECT_EQ(r.blink_code, 5);
         EXPECT_NE(r.fault.find("undefined instruction"), std::string::npos) << r.fault;
       },
       {}, sim::EngineKind::emulated},
      {"loop_stretch", bench(9, true, "[[faults]]\nkind = \"loop_stretch\"\nfrom = 3\nms = 25\n"),
       [](R r) { EXPECT_EQ(r.blink_code, 3); }},
  };
}

TEST(ScenarioFaults, EachKindFromAFileActsOnTheBoard) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.kind);
    c.check(fly_case(c));
  }
}

TEST(ScenarioFaults, AnUndefinedInstructionNeedsTheEmulatedEngine) {
  Case c{"undefined_instruction", bench(4, true, "[[faults]]\nkind = \"undefined_instruction\"\nfrom = 3\nfunction = \"_Z7controlv\"\n"),
         {}};
  try {
    fly_case(c);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("fly it on the emulated engine"), std::string::npos) << e.what();
  }
}

// Every declared kind has its case above.
TEST(ScenarioFaults, EveryKindIsShown) {
  std::vector<Case> all = cases();
  for (const sim::FaultKindInfo& k : sim::fault_kinds()) {
    bool shown = std::any_of(all.begin(), all.end(), [&](const Case& c) { return std::string(c.kind).rfind(k.name, 0) == 0; });
    EXPECT_TRUE(shown) << k.name;
  }
}

}  // namespace
