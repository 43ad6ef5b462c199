// Every fault kind a scenario file can inject, flown from a file, with what
// it does to the board and the firmware on it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "emulated_fixture.h"
#include "flight/calibration_page.h"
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

// The RMS change from one row to the next of `of` over the window.
double rms_change(const sim::FlightRecord& r, double from, double until, const std::function<double(const sim::LogRow&)>& of) {
  double sum = 0, last = 0;
  int n = 0;
  for (const sim::LogRow& row : r.rows)
    if (row.t_s >= from && row.t_s < until) {
      if (n) sum += (of(row) - last) * (of(row) - last);
      last = of(row);
      ++n;
    }
  return n > 1 ? std::sqrt(sum / (n - 1)) : 0;
}

double mean(const sim::FlightRecord& r, double from, double until, const std::function<double(const sim::LogRow&)>& of) {
  double sum = 0;
  int n = 0;
  for (const sim::LogRow& row : r.rows)
    if (row.t_s >= from && row.t_s < until) {
      sum += of(row);
      ++n;
    }
  return n ? sum / n : 0;
}

// The largest distance of `of` from `target` over the window.
double worst_off(const sim::FlightRecord& r, double from, double until, double target,
                 const std::function<double(const sim::LogRow&)>& of) {
  double worst = 0;
  for (const sim::LogRow& row : r.rows)
    if (row.t_s >= from && row.t_s < until) worst = std::max(worst, std::fabs(of(row) - target));
  return worst;
}

void expect_motors_stopped_soon_after(const sim::FlightRecord& r, double t) {
  std::optional<double> stop = sim::motors_stop_at(r, t);
  ASSERT_TRUE(stop);
  EXPECT_LT(*stop, t + 0.2);
  EXPECT_TRUE(motors_stopped_from(r, *stop));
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
  std::vector<sim::EngineKind> engines = {sim::EngineKind::native, sim::EngineKind::emulated};
  bool physics = false;                             // on the simulated craft; false: on the bench
  std::optional<sim::FlashController::Page> page = {};  // the calibration page at the first power-on
};

constexpr sim::EngineKind kNative = sim::EngineKind::native, kEmulated = sim::EngineKind::emulated;
const std::vector<sim::EngineKind> kBothEngines = {kNative, kEmulated};

// The case is one of `kind`: its name is the kind's, or begins with it and a space.
bool shows(const Case& c, const std::string& kind) {
  std::string name = c.kind;
  return name == kind || name.rfind(kind + " ", 0) == 0;
}

sim::FlightRecord fly_case(const Case& c, sim::EngineKind engine) {
  sim::FlightSetup setup;
  setup.scenario = scenario_from(c.scenario);
  setup.engine = engine;
  setup.image_path = chip_image("firmware");
  setup.physics = c.physics;
  setup.flash_page = c.page;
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

// In level mode on the simulated craft, holding 0.5 m from the arming at 2.6 s.
std::string hovering(double duration, const std::string& faults) {
  return "duration = " + std::to_string(duration) +
         "\n[transmitter]\npower_on = 0.5\n[[switches]]\nat = 0.0\nlevel = true\n"
         "[[altitude_hold]]\nfrom = 2.6\nuntil = " + std::to_string(duration) + "\naltitude = 0.5\nclimb_rate = 1.0\n" + faults;
}

// The sensor's six outputs as its registers hold them, in counts (accelerometer
// X Y Z, gyro X Y Z), probed at each of `times`.
void probe_sensor_outputs(sim::PowerOnAccess& a, std::vector<double> times) {
  sim::Board* board = &a.board;
  auto probe = a.probe;
  for (double t : times)
    a.board.clock.schedule(sim::seconds(t), [board, probe, t] {
      std::vector<double> counts;
      for (uint8_t reg : {0x3B, 0x3D, 0x3F, 0x43, 0x45, 0x47}) {
        auto word = static_cast<int16_t>((board->motion_sensor.register_value(reg) << 8) | board->motion_sensor.register_value(reg + 1));
        counts.push_back(word);
      }
      probe("sensor outputs at " + std::to_string(t), counts);
    });
}

std::vector<double> outputs_at(const sim::FlightRecord& r, double t) {
  const sim::Probe* p = sim::find_probe(r, "sensor outputs at " + std::to_string(t));
  return p ? p->value : std::vector<double>(6, -99999);
}

// Notes the firmware's clock at the first millisecond of each power-on and
// when it wraps past 2^32 us.
void watch_firmware_clock(sim::PowerOnAccess& a) {
  sim::Engine* engine = &a.engine;
  auto probe = a.probe;
  auto last = std::make_shared<std::optional<uint32_t>>();
  int power_on = a.power_on;
  a.board.clock.schedule_every(sim::milliseconds(200), sim::milliseconds(1), [=] {
    uint32_t now = engine->firmware().get<uint32_t>("globalticks");
    if (!*last) probe("clock at power-on " + std::to_string(power_on), {static_cast<double>(now)});
    else if (now < **last) probe("clock wrapped", {});
    *last = now;
  });
}

// A record an earlier calibration left (save 4), in an otherwise erased page.
sim::FlashController::Page old_record() {
  sim::CalibrationRecord record;
  record.gyro = {1.5f, -2.5f, 3.0f};
  record.accel = {10.0f, -20.0f, 30.0f};
  record.saves = 4;
  return sim::calibration_page(record);
}

// Offsets the firmware may fly with: finite and within what a part can be off.
bool offsets_usable(const sim::FirmwareAtEnd& f) {
  for (size_t i = 0; i < 3; ++i) {
    if (!std::isfinite(f.gyrocal[i]) || std::fabs(f.gyrocal[i]) > 32768.0f) return false;
    if (!std::isfinite(f.accelcal[i]) || std::fabs(f.accelcal[i]) > 500.0f) return false;
  }
  return true;
}

double worst_tilt(const sim::FlightRecord& r, double from, double until) {
  double worst = 0;
  for (const sim::LogRow& row : r.rows)
    if (row.t_s >= from && row.t_s < until)
      worst = std::max({worst, std::fabs(row.attitude_deg[0]), std::fabs(row.attitude_deg[1])});
  return worst;
}

// While bound and idle the LEDs are steady on; the low-battery flash darkens
// them. The first row from `from` on with both dark, if any before `until`.
std::optional<double> leds_dark(const sim::FlightRecord& r, double from, double until = 1e300) {
  for (const sim::LogRow& row : r.rows)
    if (row.t_s >= from && row.t_s < until && row.led1 == 0 && row.led2 == 0) return row.t_s;
  return std::nullopt;
}

std::vector<Case> cases() {
  using R = const sim::FlightRecord&;
  // A hold of SCL that begins inside a burst: the pass outlasts 20 ms.
  const auto stopped_with_code_3 = [](R r) {
    EXPECT_EQ(r.blink_code, 3);
    expect_motors_stopped_soon_after(r, 3.0);
  };
  std::vector<Case> all = {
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
         auto roll = [](const sim::LogRow& row) { return row.gyro[0]; };
         EXPECT_GT(rms_change(r, 3.1, 3.9, roll), 10 * rms_change(r, 4.2, 4.9, roll));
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
       {}, {kEmulated}},
      {"loop_stretch", bench(9, true, "[[faults]]\nkind = \"loop_stretch\"\nfrom = 3\nms = 25\n"),
       [](R r) { EXPECT_EQ(r.blink_code, 3); }},
      {"sensor_stuck on the yaw rate",
       bench(5, false, "[[faults]]\nkind = \"sensor_stuck\"\nfrom = 3\nuntil = 4\nsensor = \"gyro\"\naxes = \"z\"\nvalue = 1640\n"),
       [](R r) {
         // 1640 counts at 16.4 per deg/s: 100 deg/s about sensor Z, yaw left in the firmware's axes.
         auto sensor_yaw = [](const sim::LogRow& row) { return row.sensor_gyro[2]; };
         auto yaw = [](const sim::LogRow& row) { return row.gyro[2]; };
         EXPECT_NEAR(mean(r, 3.01, 3.99, sensor_yaw), -100 * M_PI / 180, 1e-9);
         EXPECT_EQ(rms_change(r, 3.01, 3.99, sensor_yaw), 0);
         EXPECT_NEAR(mean(r, 3.1, 3.9, yaw), -100 * M_PI / 180, 0.02);
         EXPECT_LT(mean_abs(r, 4.1, 4.9, yaw), 0.02);
         EXPECT_LT(mean_abs(r, 3.1, 3.9, [](const sim::LogRow& row) { return row.gyro[0]; }), 0.02);
       },
       {}, kBothEngines},
      {"sensor_stuck at 0 on every output",
       bench(6, true, "[[faults]]\nkind = \"sensor_stuck\"\nfrom = 3\nuntil = 5\nvalue = 0\n"),
       // No gravity at all: the estimate must stay a number, the loop go on.
       [](R r) {
         EXPECT_EQ(outputs_at(r, 4.0), std::vector<double>(6, 0.0));
         for (const sim::LogRow& row : r.rows)
           ASSERT_TRUE(std::isfinite(row.estimated_deg[0]) && std::isfinite(row.estimated_deg[1])) << row.t_s;
         EXPECT_EQ(r.blink_code, 0);
         EXPECT_FALSE(motors_stopped(r.rows.back()));
       },
       [](sim::PowerOnAccess& a) { probe_sensor_outputs(a, {4.0}); }, kBothEngines},
      {"sensor_frozen amid noise",
       bench(5, false,
             "[[faults]]\nkind = \"sensor_noise\"\nfrom = 2.5\ngyro_noise = 50\naccel_noise = 50\n"
             "[[faults]]\nkind = \"sensor_frozen\"\nfrom = 3\nuntil = 4\nsensor = \"gyro\"\n"),
       [](R r) {
         auto roll = [](const sim::LogRow& row) { return row.sensor_gyro[0]; };
         EXPECT_EQ(rms_change(r, 3.01, 3.99, roll), 0);
         EXPECT_GT(rms_change(r, 4.01, 4.99, roll), 0.001);
         // The accelerometer goes on reading its noise.
         std::vector<double> a = outputs_at(r, 3.5), b = outputs_at(r, 3.7);
         EXPECT_NE(a[0], b[0]);
         EXPECT_EQ(std::vector<double>(a.begin() + 3, a.end()), std::vector<double>(b.begin() + 3, b.end()));
       },
       [](sim::PowerOnAccess& a) { probe_sensor_outputs(a, {3.5, 3.7}); }, kBothEngines},
      {"sensor_saturated on two axes",
       bench(5, false,
             "[[faults]]\nkind = \"sensor_saturated\"\nfrom = 3\nuntil = 4\nsensor = \"gyro\"\naxes = \"x\"\n"
             "[[faults]]\nkind = \"sensor_saturated\"\nfrom = 3\nuntil = 4\nsensor = \"accel\"\naxes = \"y\"\nnegative = true\n"),
       [](R r) {
         std::vector<double> during = outputs_at(r, 3.5), after = outputs_at(r, 4.5);
         EXPECT_EQ(during[3], 32767);
         EXPECT_EQ(during[1], -32768);
         EXPECT_NEAR(during[2], 2048, 50);  // the others as they were: 1 g on Z at 2048 counts per g
         EXPECT_LT(std::fabs(after[3]), 50);
         EXPECT_LT(std::fabs(after[1]), 50);
         // The firmware's roll rate at the sensor's full scale, 2000 deg/s
         // (sensor X is the roll axis, back to front), on every row.
         EXPECT_LT(worst_off(r, 3.1, 3.9, -32767 / 16.4 * M_PI / 180, [](const sim::LogRow& row) { return row.gyro[0]; }), 0.05);
       },
       [](sim::PowerOnAccess& a) { probe_sensor_outputs(a, {3.5, 4.5}); }, kBothEngines},
      {"gyro_scale with the roll axis the wrong way",
       hovering(5.5, "[[faults]]\nkind = \"gyro_scale\"\nfrom = 3.8\nfactors = [-1, 1, 1]\n"),
       // The rate loop on roll feeds back the wrong way: the craft goes over.
       [](R r) {
         EXPECT_LT(worst_tilt(r, 3.5, 3.8), 5);
         EXPECT_GT(worst_tilt(r, 3.8, 5.5), 45);
       },
       {}, kBothEngines, true},
      {"accel_scale",
       bench(5, false, "[[faults]]\nkind = \"accel_scale\"\nfrom = 3\nuntil = 4\nfactors = [1, 1, 0.5]\n"),
       [](R r) {
         EXPECT_NEAR(outputs_at(r, 2.9)[2], 2048, 30);
         EXPECT_NEAR(outputs_at(r, 3.5)[2], 1024, 30);
         EXPECT_NEAR(outputs_at(r, 4.5)[2], 2048, 30);
       },
       [](sim::PowerOnAccess& a) { probe_sensor_outputs(a, {2.9, 3.5, 4.5}); }, kBothEngines},
      {"scl_held for 5 ms in the loop", bench(4, false, "[[faults]]\nkind = \"scl_held\"\nfrom = 3.0005\nuntil = 3.0055\n"),
       [](R r) {
         EXPECT_GT(liberror(r), 0u);
         EXPECT_LE(liberror(r), 20u);
         EXPECT_EQ(r.blink_code, 0);
       },
       {}, kBothEngines},
      // Held for a second with the motors running, every transaction fails,
      // and how the firmware stops depends on where in its pass the hold
      // begins. Between bursts each failed read spends the transaction's
      // budget once (some 4.4 ms on the chip), two a pass, and liberror
      // passes 20: code 8. Inside a burst's data the budget is still whole,
      // so each of the 14 bytes waits its own (some 18 ms in all), and with
      // the read's retry the pass outlasts 20 ms: code 3. Where the passes
      // fall against the clock follows from the firmware's cycles, so a
      // change of those moves the moment a hold begins inside a burst. The
      // engines' passes do not fall at the same moments (their start-ups
      // differ by a fraction of a pass), so each engine has its own: from
      // 3.00012 s the hold begins inside a burst on the exact image, from
      // 3.0009 s on the native engine; from 3.0 s between two on the image.
      {"scl_held from between two bursts", bench(16, true, "[[faults]]\nkind = \"scl_held\"\nfrom = 3.0\nuntil = 4.0\n"),
       [](R r) {
         EXPECT_EQ(r.blink_code, 8);
         expect_motors_stopped_soon_after(r, 3.0);
       },
       {}, {kEmulated}},
      {"scl_held from inside a burst", bench(12, true, "[[faults]]\nkind = \"scl_held\"\nfrom = 3.00012\nuntil = 4.0\n"),
       stopped_with_code_3, {}, {kEmulated}},
      {"scl_held from inside a burst on the native engine",
       bench(12, true, "[[faults]]\nkind = \"scl_held\"\nfrom = 3.0009\nuntil = 4.0\n"), stopped_with_code_3, {}, {kNative}},
      {"battery_sag on the bench", bench(6, false, "[[faults]]\nkind = \"battery_sag\"\nfrom = 3\nvolts = 1.0\n"),
       // 3.2 V at rest: below the firmware's 3.4 V with no load to allow for.
       [](R r) {
         EXPECT_NEAR(row_at(r, 2.9).battery_v - row_at(r, 3.1).battery_v, 1.0, 1e-9);
         // The firmware's filter of the reading (0.3 s) crosses 3.4 V in about 0.3 s.
         std::optional<double> low = leds_dark(r, 3.0);
         ASSERT_TRUE(low);
         EXPECT_LT(*low, 3.6);
       },
       {}, kBothEngines},
      {"battery_sag of a lead's resistance in flight", hovering(5.5, "[[faults]]\nkind = \"battery_sag\"\nfrom = 4\nohms = 0.15\n"),
       // 0.15 ohm more doubles the default cell's own: at the hover's current
       // (about 0.9 A) the cell sags some 0.13 V more at once. The firmware
       // allows 0.6 V per unit of motor command for the load, so it shows no
       // low battery, and the craft holds its height.
       [](R r) {
         EXPECT_NEAR(row_at(r, 3.99).battery_v - row_at(r, 4.01).battery_v, 0.13, 0.05);
         EXPECT_FALSE(leds_dark(r, 4.0));
         EXPECT_NEAR(row_at(r, 5.4).altitude_m, 0.5, 0.15);
       },
       {}, kBothEngines, true},
      {"battery_sag of a failing lead, 1 ohm, in the hover",
       hovering(6.5, "[[faults]]\nkind = \"battery_sag\"\nfrom = 4\nohms = 1.0\n"),
       // Seven times the default cell's resistance: the cell sags to some
       // 2.5 V under the hover's current and stays there, step after step.
       // That is low however much the firmware allows for the load: the
       // low-battery LEDs show; the craft sinks while its pilot gives it more
       // throttle, and holds in the air.
       [](R r) {
         double lowest = 10, highest = 0, biggest_change = 0;
         for (size_t i = 1; i < r.rows.size(); ++i) {
           if (r.rows[i - 1].t_s < 4.05) continue;
           lowest = std::min(lowest, r.rows[i].battery_v);
           highest = std::max(highest, r.rows[i].battery_v);
           biggest_change = std::max(biggest_change, std::fabs(r.rows[i].battery_v - r.rows[i - 1].battery_v));
         }
         EXPECT_GT(lowest, 2.2);
         EXPECT_LT(highest, 3.6);
         EXPECT_LT(biggest_change, 0.1);
         EXPECT_TRUE(leds_dark(r, 4.0));
         EXPECT_TRUE(r.crashes.empty());
         EXPECT_GT(row_at(r, 6.4).altitude_m, 0.2);
       },
       {}, kBothEngines, true},
      {"worn_cell", hovering(5.5, "[[faults]]\nkind = \"worn_cell\"\nfrom = 0\ncapacity = 0.05\n"),
       // A twentieth of the capacity: the hover draws the charge down twenty
       // times as fast (the full cell uses under 1 % of it here).
       [](R r) { EXPECT_GT(r.battery_charge_start - r.battery_charge_end, 0.1); },
       {}, kBothEngines, true},
      {"worn_cell of twice the resistance, from 4 s in the hover",
       hovering(5.5, "[[faults]]\nkind = \"worn_cell\"\nfrom = 4\nresistance = 0.3\n"),
       // 0.15 ohm more than the default cell's at the hover's 0.9 A or so.
       [](R r) { EXPECT_NEAR(row_at(r, 3.99).battery_v - row_at(r, 4.01).battery_v, 0.13, 0.05); },
       {}, kBothEngines, true},
      {"supply_dip in the loop",
       bench(7, false, "[craft]\nsupply = 4.0\n[[faults]]\nkind = \"supply_dip\"\nfrom = 3\nuntil = 5\nvolts = 0.8\n"),
       [](R r) {
         EXPECT_NEAR(row_at(r, 4.0).battery_v, 3.2, 1e-9);
         EXPECT_NEAR(row_at(r, 5.1).battery_v, 4.0, 1e-9);
         std::optional<double> low = leds_dark(r, 3.0);
         ASSERT_TRUE(low);
         EXPECT_LT(*low, 3.6);
         EXPECT_FALSE(leds_dark(r, 5.3));  // steady again once the supply is back
       },
       {}, kBothEngines},
      {"supply_dip at power-on", bench(8, false, "[craft]\nsupply = 4.0\n[[faults]]\nkind = \"supply_dip\"\nfrom = 0\nuntil = 1\nvolts = 0.9\n"),
       [](R r) { EXPECT_EQ(r.blink_code, 2); },
       {}, kBothEngines},
      {"clock_offset wrapping with the motors running",
       bench(5, true, "[[faults]]\nkind = \"clock_offset\"\nfrom = 0\nus = 4291967296\n[[power_cycles]]\nat = 4.2\noff_for = 0.2\n"),
       // 3 s of the firmware's clock before the wrap; the next power-on starts its clock at 0.
       [](R r) {
         const sim::Probe* wrapped = sim::find_probe(r, "clock wrapped");
         ASSERT_TRUE(wrapped);
         EXPECT_GT(wrapped->t_s, 2.7);
         EXPECT_LT(wrapped->t_s, 3.0);
         EXPECT_NEAR(probed(r, "clock at power-on 0"), 4291967296.0 + 200000, 20000);
         EXPECT_LT(probed(r, "clock at power-on 1"), 300000);
         EXPECT_EQ(r.blink_code, 0);
         EXPECT_FALSE(motors_stopped(row_at(r, 4.1)));
       },
       watch_firmware_clock, kBothEngines},
  };
  // The calibration gesture's save over a page holding a record, the power
  // cut part-way through its erase, then a power cycle: the next power-on
  // loads what the page holds.
  for (double share : {0.0, 0.02, 0.5, 1.0}) {
    std::string scenario = calibrating("[[faults]]\nkind = \"power_cut_in_erase\"\nfrom = 0\nshare = " +
                                       std::to_string(share) + "\n[[power_cycles]]\nat = 8.3\noff_for = 0.2\n");
    all.push_back({"power_cut_in_erase", scenario,
                   [share](R r) {
                     SCOPED_TRACE("share " + std::to_string(share));
                     ASSERT_EQ(r.power_ons.size(), 2u);
                     const sim::FirmwareAtEnd& next = r.power_ons[1];
                     EXPECT_TRUE(offsets_usable(next));
                     EXPECT_FALSE(sim::first(r, sim::EventKind::calibration_written));
                     if (share == 0) {
                       EXPECT_EQ(r.flash_page, old_record());
                       EXPECT_EQ(next.writecount, 4u);
                     } else if (share == 1) {
                       EXPECT_TRUE(page_erased(r));
                       EXPECT_EQ(next.writecount, 0u);
                     } else {
                       EXPECT_NE(r.flash_page, old_record());
                       EXPECT_FALSE(page_erased(r));
                     }
                   },
                   {}, kBothEngines, false, old_record()});
  }
  return all;
}

// The cell's faults need the cell in the circuit, the supply's the supply
// (craft.supply, or fly's --supply, which the file does not see).
TEST(ScenarioFaults, AFaultOfTheOtherPowerSourceIsAnError) {
  const struct {
    const char* faults;
    const char* error;
  } cases[] = {
      {"[craft]\nsupply = 4.0\n[[faults]]\nkind = \"battery_sag\"\nfrom = 3\nvolts = 0.5\n",
       "battery_sag: the board runs on a bench supply, not on the craft's cell"},
      {"[craft]\nsupply = 4.0\n[[faults]]\nkind = \"worn_cell\"\nfrom = 0\ncapacity = 0.5\n",
       "worn_cell: the board runs on a bench supply, not on the craft's cell"},
      {"[[faults]]\nkind = \"supply_dip\"\nfrom = 3\nvolts = 0.5\n",
       "supply_dip: the board runs on the craft's cell, not on a bench supply"},
  };
  for (const auto& c : cases) {
    try {
      fly_case(Case{"", bench(4, false, c.faults), {}}, kNative);
      ADD_FAILURE() << "no error for " << c.faults;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
    }
  }
}

// One test per kind, each flying the cases of that kind, so that the kinds
// run side by side.
class ScenarioFaultKind : public ::testing::TestWithParam<std::string> {};

TEST_P(ScenarioFaultKind, ActsOnTheBoard) {
  int flown = 0;
  for (const Case& c : cases()) {
    if (!shows(c, GetParam())) continue;
    for (sim::EngineKind engine : c.engines) {
      SCOPED_TRACE(std::string(c.kind) + (engine == kNative ? " (native)" : " (emulated)"));
      c.check(fly_case(c, engine));
      ++flown;
    }
  }
  EXPECT_GT(flown, 0) << "no case shows " << GetParam();
}

std::vector<std::string> kind_names() {
  std::vector<std::string> names;
  for (const sim::FaultKindInfo& k : sim::fault_kinds()) names.emplace_back(k.name);
  return names;
}

INSTANTIATE_TEST_SUITE_P(EachKind, ScenarioFaultKind, ::testing::ValuesIn(kind_names()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

TEST(ScenarioFaults, AnUndefinedInstructionNeedsTheEmulatedEngine) {
  Case c{"undefined_instruction", bench(4, true, "[[faults]]\nkind = \"undefined_instruction\"\nfrom = 3\nfunction = \"_Z7controlv\"\n"),
         {}};
  try {
    fly_case(c, kNative);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("fly it on the emulated engine"), std::string::npos) << e.what();
  }
}

}  // namespace
