// The whole firmware on the native engine: start-up, blink codes, arming,
// direction, failsafe, calibration and the battery watch, on a craft resting
// on the bench.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

#include "board/register_map.h"
#include "engines/native/native_engine.h"
#include "emulated_fixture.h"
#include "engines/emulated/emulated_engine.h"
#include "flight_fixture.h"
#include "memory_map.h"

namespace adc = sim::regs::adc;
namespace rcc = sim::regs::rcc;
namespace timer = sim::regs::timer;

namespace {

// Powered on with the transmitter coming on after the start-up calibration;
// `sticks` are [[sticks]] tables.
std::string bench_toml(double duration, const std::string& sticks = "") {
  return "duration = " + std::to_string(duration) + "\n[transmitter]\npower_on = 3.0\n" + sticks;
}
const std::string kBench = bench_toml(6.0);
// Armed with the motors running from 5 s.
const std::string kRunning = "[[sticks]]\nat = 5.0\nthrottle = 0.8\n";

sim::FlightRecord bench(sim::EngineKind engine, const std::string& toml,
                        std::function<void(sim::Board&, int)> prepare = {},
                        std::optional<double> supply_v = std::nullopt) {
  sim::FlightSetup setup;
  setup.engine = engine;
  setup.image_path = chip_image("firmware");
  setup.scenario = scenario_from(toml);
  setup.physics = false;
  setup.prepare = std::move(prepare);
  setup.bench_supply_v = supply_v;
  setup.stop_after_blink_s = 1.0;
  return sim::fly(setup);
}

}  // namespace

// Every case runs on both engines: the firmware compiled for the host, and
// the flash image on the emulated Cortex-M3.
class WholeFirmware : public ::testing::TestWithParam<sim::EngineKind> {
 protected:
  sim::EngineKind engine() const { return GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(BothEngines, WholeFirmware,
                         ::testing::Values(sim::EngineKind::native, sim::EngineKind::emulated),
                         [](const ::testing::TestParamInfo<sim::EngineKind>& info) {
                           return info.param == sim::EngineKind::native ? std::string("native")
                                                                         : std::string("emulated");
                         });

// What the models see of the start-up, in order: the first moment each
// peripheral or device is touched.
TEST_P(WholeFirmware, StartsUpInItsFixedOrder) {
  sim::Board board;
  struct Seen {
    const char* what;
    uint64_t at = UINT64_MAX;
  };
  std::vector<Seen> order = {{"clock"},      {"pins"},    {"I2C"},         {"radio pins"}, {"PWM"},
                             {"motors zeroed"}, {"time base"}, {"PLL check"}, {"sensor"},  {"ADC"},
                             {"radio"},      {"calibration"}, {"gyro calibration"}, {"estimator"}};
  auto mark = [&](const char* what) {
    for (Seen& s : order) {
      if (std::string(s.what) == what && s.at == UINT64_MAX) s.at = board.clock.now();
    }
  };
  bool systick_on = false;
  int motor_writes = 0;
  std::vector<uint32_t> zeroed;
  board.bus.observe([&](const sim::BusAccess& a) {
    uint32_t reg = a.address;
    if (reg == RCC_BASE + rcc::kGcfgr && a.is_write && (a.value & 3u) == 2u) mark("clock");
    if (reg == GPIOF_BASE && a.is_write) mark("pins");
    if (reg == GPIOB_BASE && a.is_write && (a.value & (0xFu << 12))) mark("I2C");
    if (reg == GPIOB_BASE && a.is_write && ((a.value >> 6) & 0x3Fu) == 0x15u) mark("radio pins");
    if ((reg & 0xFFFFFC00u) == TIMER2_BASE && a.is_write) mark("PWM");
    // pwm_set of each motor re-initialises its channel: after pwm_init's eight channels
    bool compare = a.is_write && (reg & 0x3FFu) >= timer::compare(1) && (reg & 0x3FFu) <= timer::compare(4) &&
                   ((reg & 0xFFFFFC00u) == TIMER1_BASE || (reg & 0xFFFFFC00u) == TIMER2_BASE ||
                    (reg & 0xFFFFFC00u) == TIMER3_BASE);
    if (compare && ++motor_writes > 8 && zeroed.size() < 4) {
      zeroed.push_back(reg);
      if (zeroed.size() == 4) mark("motors zeroed");
    }
    if (reg == SYSTICK_BASE && a.is_write && (a.value & 1u)) {
      systick_on = true;
      mark("time base");
    }
    if (systick_on && reg == RCC_BASE + rcc::kGcfgr && !a.is_write) mark("PLL check");
    if (reg == ADC1_BASE + adc::kCtlr2 && a.is_write && (a.value & adc::kOn)) mark("ADC");
    if (reg >= CALIBRATION_PAGE && reg < CALIBRATION_PAGE + 0x400 && !a.is_write) mark("calibration");
  });
  // Devices are looked at every 20 us: the radio's frames, the sensor's
  // writes, and the register each read starts from (0x43: the gyro
  // calibration's reads; 0x3B: the bursts of the estimator's seeding).
  board.clock.schedule_every(0, sim::microseconds(20), [&] {
    if (!board.xn297.frames().empty()) mark("radio");
    if (!board.motion_sensor.writes().empty()) mark("sensor");
    const auto& transfers = board.i2c_bus.transfers();
    if (!transfers.empty() && transfers.back().address_byte == 0xD0 && !transfers.back().bytes.empty()) {
      uint8_t reg = transfers.back().bytes[0].value;
      if (reg == 0x43) mark("gyro calibration");
      if (reg == 0x3B && order[12].at != UINT64_MAX) mark("estimator");
    }
  });
  std::unique_ptr<sim::Engine> engine;
  if (GetParam() == sim::EngineKind::native) {
    engine = std::make_unique<sim::NativeEngine>(board);
  } else {
    engine = std::make_unique<sim::EmulatedEngine>(board, chip_image("firmware"));
  }
  engine->run(sim::seconds(3));

  for (size_t i = 0; i < order.size(); ++i) {
    ASSERT_NE(order[i].at, UINT64_MAX) << order[i].what << " never seen";
    if (i > 0) {
      EXPECT_LE(order[i - 1].at, order[i].at) << order[i - 1].what << " before " << order[i].what;
    }
  }
  // motors 0, 2, 1, 3 on their reverse-set channels: TIMER2 CH2, TIMER1 CH3, TIMER2 CH4, TIMER1 CH1
  EXPECT_EQ(zeroed, (std::vector<uint32_t>{TIMER2_BASE + timer::compare(2), TIMER1_BASE + timer::compare(3),
                                           TIMER2_BASE + timer::compare(4), TIMER1_BASE + timer::compare(1)}));
  EXPECT_GT(engine->firmware().get<float>("looptime"), 0.0f);
}

TEST_P(WholeFirmware, LoopsEveryMillisecondOfItsOwnClockAndBindsWhenTheTransmitterComesOn) {
  sim::FlightRecord r = bench(engine(), kBench);
  ASSERT_TRUE(first_time(r, EventKind::main_loop_running));
  EXPECT_EQ(r.blink_code, 0);
  // 1000 us, and a pass ends within a pacing poll (delay(10), 26.7 us, and a
  // clock read, which adds 3 us and takes about as long) past the mark, plus
  // the few instructions to the next pass's clock read: the bound allows half
  // a poll for those, so the loop's own code can grow or shrink a little.
  constexpr double kPacingPollUs = 10 * 2.67 + 6;
  EXPECT_GE(r.loop.min_us, 1000.0);
  EXPECT_LE(r.loop.max_us, 1000.0 + 1.5 * kPacingPollUs);
  // Unbound: 75 ms dark, 25 ms lit of the firmware's clock, which runs ahead of real time.
  std::optional<double> unbound = leds_at(r, flash_dark_for(70, 80));
  ASSERT_TRUE(unbound);
  EXPECT_LT(*unbound, 3.0);
  std::optional<double> bound = first_time(r, EventKind::bound);
  ASSERT_TRUE(bound);
  EXPECT_GT(*bound, 3.0);
  EXPECT_LT(*bound, 3.1);
  // The transmitter sends bind packets for 2 s, then data: the link comes up.
  std::optional<double> link = first_time(r, EventKind::link_back, *bound);
  ASSERT_TRUE(link);
  EXPECT_NEAR(*link, 5.0, 0.01);
  std::optional<double> steady = leds_at(r, steady_on, *link);
  ASSERT_TRUE(steady);
  EXPECT_LT(*steady, *link + 0.6);
  EXPECT_EQ(row_at(r, 5.9).rxmode, 123);
  EXPECT_EQ(row_at(r, 5.9).failsafe, 0);
}

struct BlinkCase {
  const char* why;
  int code;
  std::string toml;
  std::function<void(sim::Board&, int)> prepare;
  std::optional<double> supply_v;
  std::function<void(const sim::FlightRecord&)> also = {};  // more checks of the same flight
};

TEST_P(WholeFirmware, EveryBlinkCodeFromItsCauseOnTheBoard) {
  // In flight: armed and the motors running from 5 s.
  // Long enough for every code's first group to be shown whole; the flight
  // ends a second after that.
  const std::string start = "duration = 30.0\n[transmitter]\npower_on = 3.0\n";
  const std::string flying = bench_toml(30.0, kRunning);
  auto at = [](double t, std::function<void(sim::Board&)> what) {
    return [t, what](sim::Board& b, int) { b.clock.schedule(sim::seconds(t), [&b, what] { what(b); }); };
  };
  std::vector<BlinkCase> cases = {
      {"battery mean below 3.3 V", 2, start, {}, 3.25},
      {"sensor identity 0x70", 4, start + "[craft]\nsensor_identity = 0x70\n", {}, {}},
      {"sensor absent", 4, start, [](sim::Board& b, int) { b.motion_sensor.set_absent(true); }, {}},
      {"PLL falls back after the clock set-up", 5, start,
       [](sim::Board& b, int) {
         b.bus.observe([&b](const sim::BusAccess& a) {
           if (a.address == SYSTICK_BASE && a.is_write && (a.value & 1u)) b.rcc.fail_pll_at(b.clock.now());
         });
       },
       {}},
      {"one refused set-up write", 7, start, [](sim::Board& b, int) { b.motion_sensor.nack_next_transactions(1); }, {}},
      {"21 failed transactions in flight", 8, flying, at(6.0, [](sim::Board& b) { b.motion_sensor.nack_next_transactions(21); }), {}},
      {"a loop pass of 25 ms (the core held)", 3, flying, at(6.0, [](sim::Board& b) { b.clock.advance(sim::milliseconds(25)); }), {}},
  };
  for (const BlinkCase& c : cases) {
    sim::FlightRecord r = bench(engine(), c.toml, c.prepare, c.supply_v);
    EXPECT_EQ(r.blink_code, c.code) << c.why;
    if (r.blink_code == 0) continue;
    EXPECT_TRUE(motors_stopped_from(r, r.blink_stop_began_s)) << c.why;
    EXPECT_GT(r.blink_stop_began_s, 0) << c.why;
    EXPECT_FALSE(first_time(r, EventKind::main_loop_running) && c.code != 8 && c.code != 3) << c.why;
  }
}

TEST_P(WholeFirmware, JustInsideEveryLimitItFliesOn) {
  const std::string flying = bench_toml(9.0, kRunning);
  auto at = [](double t, std::function<void(sim::Board&)> what) {
    return [t, what](sim::Board& b, int) { b.clock.schedule(sim::seconds(t), [&b, what] { what(b); }); };
  };
  std::vector<BlinkCase> cases = {
      {"battery at 3.30 V", 0, kBench, {}, 3.30},
      {"20 failed transactions in flight", 0, flying, at(6.0, [](sim::Board& b) { b.motion_sensor.nack_next_transactions(20); }), {},
       // counted, and the motors run on past them
       [](const sim::FlightRecord& r) {
         EXPECT_EQ(r.power_ons.back().liberror, 20u);
         EXPECT_FALSE(motors_stopped(row_at(r, 8.5)));
       }},
      {"a loop pass of 15 ms", 0, flying, at(6.0, [](sim::Board& b) { b.clock.advance(sim::milliseconds(15)); }), {}},
  };
  for (const BlinkCase& c : cases) {
    sim::FlightRecord r = bench(engine(), c.toml, c.prepare, c.supply_v);
    EXPECT_EQ(r.blink_code, 0) << c.why;
    EXPECT_TRUE(first_time(r, EventKind::main_loop_running)) << c.why;
    if (c.also) {
      SCOPED_TRACE(c.why);
      c.also(r);
    }
  }
}

TEST_P(WholeFirmware, APllThatNeverLocksKeepsStartUpWaitingWithNoMotorDriven) {
  sim::FlightRecord r = bench(engine(), kBench, [](sim::Board& b, int) { b.rcc.fail_pll_never_locks(); });
  EXPECT_FALSE(first_time(r, EventKind::main_loop_running));
  EXPECT_EQ(r.blink_code, 0);
  EXPECT_TRUE(motors_stopped_from(r, 0));
  for (const sim::LogRow& row : r.rows) {
    for (int d : row.motor_direction) ASSERT_EQ(d, 0);
  }
}

TEST_P(WholeFirmware, ArmsRunsUprightReversesAndStopsInFailsafe) {
  sim::FlightRecord r = bench(engine(), R"(
duration = 15.0
[transmitter]
power_on = 3.0
[[transmitter.events]]
at = 8.0
power = "off"
[[transmitter.events]]
at = 11.0
power = "on"
[[sticks]]
at = 5.0
throttle = 0.8
[[sticks]]
at = 6.5
throttle = 0.2
)");
  std::optional<double> armed = first_time(r, EventKind::armed);
  ASSERT_TRUE(armed);
  // The transmitter's bind phase ends at 5.0 s, when the stick goes up: the
  // first data packet the receiver catches comes within a round of its four
  // hopping channels (2 ms a packet) and the passes that find it, where in
  // the round depending on the phase of the loop against the packets.
  EXPECT_NEAR(*armed, 5.0, 0.015);
  // the acknowledgement flash: 50 ms dark, 50 ms lit of the firmware's clock
  std::optional<double> ack = leds_at(r, flash_dark_for(40, 50), *armed);
  ASSERT_TRUE(ack);
  EXPECT_LT(*ack, *armed + 0.6);

  // Upright: through the dead time (measured in real time, a little under
  // the firmware's 0.1 s), then every motor driven the upright way.
  double first_drive = -1, first_inverted = -1;
  for (const sim::LogRow& row : r.rows) {
    bool driven = !motors_stopped(row);
    if (driven && first_drive < 0) first_drive = row.t_s;
    if (row.t_s > 6.5 && row.motor_direction[0] == -1 && first_inverted < 0) first_inverted = row.t_s;
  }
  EXPECT_GT(first_drive - *armed, 0.085);
  EXPECT_LT(first_drive - *armed, 0.11);
  // Half throttle upright from 5.1 s: every row drives each motor the upright
  // way, at a mean duty near motormap(0.5) = 0.44 (a row can catch a channel
  // in the moment its duty is rewritten, so the mean, not each row).
  std::array<double, 4> duty{};
  int rows = 0;
  for (const sim::LogRow& row : r.rows) {
    if (row.t_s < 5.5 || row.t_s > 6.4) continue;
    ++rows;
    for (int m = 0; m < 4; ++m) {
      ASSERT_EQ(row.motor_direction[m], 1) << m << " at " << row.t_s;
      duty[m] += row.motor_duty[m];
    }
  }
  ASSERT_GT(rows, 0);
  for (int m = 0; m < 4; ++m) EXPECT_GT(duty[m] / rows, 0.3) << m;
  ASSERT_GT(first_inverted, 0);
  EXPECT_GT(first_inverted - 6.5, 0.085);
  const sim::LogRow& down = row_at(r, 7.5);
  for (int m = 0; m < 4; ++m) EXPECT_EQ(down.motor_direction[m], -1) << m;
  EXPECT_TRUE(r.bridge_violations.empty()) << r.bridge_violations.front();

  // Failsafe: one second of the firmware's clock after the last packet, motors off.
  std::optional<double> lost = first_time(r, EventKind::link_lost, 8.0);
  ASSERT_TRUE(lost.has_value());
  const double failsafe_at = *lost;
  EXPECT_GT(failsafe_at - 8.0, 0.9);
  EXPECT_LT(failsafe_at - 8.0, 1.0 + 0.002);
  EXPECT_TRUE(motors_stopped(row_at(r, failsafe_at + 0.002)));
  // The failsafe pattern (469 ms dark, 31 ms lit) from the pass failsafe
  // begins: its first whole dark stretch ends within two of its periods.
  std::optional<double> failsafe_flash = lit_after_dark(r, failsafe_at, 0.4);
  ASSERT_TRUE(failsafe_flash);
  EXPECT_LT(*failsafe_flash - failsafe_at, 1.0);
  EXPECT_TRUE(leds_at(r, flash_dark_for(400, 500), failsafe_at));
  // The transmitter binds again for 2 s, then its data packets bring the link back.
  const sim::LogRow& back = row_at(r, 14.5);
  EXPECT_EQ(back.failsafe, 0);
  EXPECT_EQ(back.motor_direction[0], -1);
  EXPECT_FALSE(motors_stopped(back));
}

TEST_P(WholeFirmware, CalibrationGestureSavesARecordThatTheNextPowerOnLoads) {
  sim::FlightSetup setup;
  setup.scenario = shipped_scenario("calibrate");
  setup.physics = false;
  setup.engine = engine();
  setup.image_path = chip_image("firmware");
  sim::FlightRecord r = sim::fly(setup);
  EXPECT_EQ(r.blink_code, 0);  // the long calibration is not taken for an overlong loop pass
  EXPECT_EQ(r.calibration_saves, 1);
  ASSERT_TRUE(first_time(r, EventKind::calibration_written));
  ASSERT_EQ(r.power_ons.size(), 2u);
  EXPECT_EQ(r.flash_page[0], 0xACu);
  EXPECT_EQ(r.flash_page[7], 1u);  // the first save
  float stored[6];
  std::memcpy(stored, &r.flash_page[1], sizeof stored);
  // The gyro offsets follow the sensor's bias (sensor X, Y, Z = 12, -8, 5; stored in the order Y, X, Z)
  EXPECT_NEAR(stored[0], -8.0f, 1.5f);
  EXPECT_NEAR(stored[1], 12.0f, 1.5f);
  EXPECT_NEAR(stored[2], 5.0f, 1.5f);
  // After the power cycle the record is loaded: the accelerometer offsets
  // exactly, the gyro offsets refined by the start-up calibration from them.
  const sim::FirmwareAtEnd& again = r.power_ons[1];
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(again.accelcal[i], stored[3 + i]) << i;
    EXPECT_NEAR(again.gyrocal[i], stored[i], 1.0f) << i;
  }
  EXPECT_EQ(again.writecount, 1u);
}

// The LED pattern reported after `t`: dark and lit milliseconds of its cycle.
struct Flash {
  double off_ms = -1, on_ms = -1;
};
static Flash leds_after(const sim::FlightRecord& r, double t) {
  std::optional<sim::TimelineEvent> e =
      first_leds(r, [](const sim::LedPattern& p) { return p.kind == sim::LedPattern::Kind::flashing; }, t);
  if (!e) return {};
  return Flash{(e->leds().period_s - e->leds().lit_s) * 1e3, e->leds().lit_s * 1e3};
}

TEST_P(WholeFirmware, LowBatteryShowsOnTheLedsBoundAndUnbound) {
  // The firmware's clock runs about 6 % ahead of real time in the loop.
  const double ahead = 1.065;
  // Unbound: 450 ms dark, 150 ms lit of the firmware's clock.
  sim::FlightRecord unbound = bench(engine(), "duration = 7.0\n[transmitter]\npower_on = false\n", {}, 3.35);
  Flash f = leds_after(unbound, 2.5);
  EXPECT_NEAR(f.off_ms * ahead, 450, 15);
  EXPECT_NEAR(f.on_ms * ahead, 150, 10);
  // Bound: 250 ms dark, 250 ms lit.
  sim::FlightRecord bound = bench(engine(), kBench, {}, 3.35);
  f = leds_after(bound, *first_time(bound, EventKind::bound));
  EXPECT_NEAR(f.off_ms * ahead, 250, 10);
  EXPECT_NEAR(f.on_ms * ahead, 250, 10);
  // A fuller battery: steady once bound.
  sim::FlightRecord fine = bench(engine(), kBench, {}, 3.45);
  EXPECT_TRUE(leds_at(fine, steady_on, *first_time(fine, EventKind::link_back)));
  EXPECT_LT(leds_after(fine, *first_time(fine, EventKind::link_back)).off_ms, 0);
}

// The sag under load is not taken for a low battery: 0.6 V per unit of the
// filtered mean motor command is added before the 3.4 V test.
TEST_P(WholeFirmware, ABatterySaggingUnderFullThrottleIsNotLow) {
  sim::FlightRecord r = bench(engine(), "duration = 9.0\n[transmitter]\npower_on = 1.0\n[[sticks]]\nat = 5.0\nthrottle = 1.0\n",
                              {}, 3.35);
  // idle and bound: low battery; at full throttle the term lifts it above 3.4 V
  Flash before = leds_after(r, *first_time(r, EventKind::link_back));
  EXPECT_GT(before.off_ms, 200);
  std::optional<double> steady = leds_at(r, steady_on, 5.0);
  EXPECT_TRUE(steady);
}
