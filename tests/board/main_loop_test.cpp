// The whole firmware from power-on on the bench, bound to a transmitter:
// the order of each pass, the acknowledgement flash against the battery
// watch, and the battery watch's thresholds and filters, watched through the
// board (LEDs, buses) and the firmware's own flags as the passes leave them.
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "control.h"
#include "main.h"
#include "memory_map.h"
#include "native_fixture.h"
#include "world/bayang_transmitter.h"

int firmware_main();

namespace {

class MainLoop : public NativeFixture {
 protected:
  sim::BayangTransmitter tx{board.clock, board.air};

  void SetUp() override {
    tx.set_sticks({0, 0, 0, 0.5});
    tx.power_on_at(sim::seconds(1.0));  // bound by about 1.1 s, data from about 3 s
  }
  void at(double seconds, std::function<void()> what) { board.clock.schedule(sim::seconds(seconds), std::move(what)); }
  // The firmware from power-on until `seconds` of board time.
  void fly_until(double seconds) {
    EXPECT_FALSE(run_for(seconds - sim::to_seconds(board.clock.now()), [] { firmware_main(); }));
  }
  // What the LEDs showed at a moment.
  void led_pattern_at(double t, sim::LedPattern& out) {
    at(t, [this, &out] { out = board.leds.pattern(); });
  }
};

bool flashing_every(const sim::LedPattern& p, double period_s) {
  return p.kind == sim::LedPattern::Kind::flashing && std::fabs(p.period_s - period_s) < 0.1 * period_s;
}

}  // namespace

// Each pass reads the sensor, then runs the control step on that reading:
// between two radio polls the burst comes before the motor outputs are written.
TEST_F(MainLoop, EachPassControlsOnItsOwnSensorReading) {
  board.xn297.set_frame_logging(true);
  std::vector<uint64_t> bursts, motor_writes;
  board.bus.observe([&](const sim::BusAccess& a) {
    const uint64_t now = board.clock.now();
    if (!a.is_write && a.address == I2C1_BASE + 0x14) bursts.push_back(now);
    const bool timer = (a.address >= TIMER1_BASE && a.address < TIMER1_BASE + 0x400) ||
                       (a.address >= TIMER2_BASE && a.address < TIMER2_BASE + 0x400) ||
                       (a.address >= TIMER3_BASE && a.address < TIMER3_BASE + 0x400);
    if (a.is_write && timer) motor_writes.push_back(now);
  });
  fly_until(4.0);
  board.bus.observe(nullptr);
  // The radio's status polls after start-up: one per pass.
  std::vector<uint64_t> polls;
  for (const auto& f : board.xn297.frames()) {
    if (f.mosi.size() == 1 && f.selected_at > sim::seconds(3.5)) polls.push_back(f.selected_at);
  }
  ASSERT_GT(polls.size(), 400u);
  int checked = 0;
  for (size_t i = 1; i < polls.size(); ++i) {
    auto in_pass = [&](const std::vector<uint64_t>& v) {
      auto it = std::upper_bound(v.begin(), v.end(), polls[i - 1]);
      return it != v.end() && *it < polls[i] ? *it : UINT64_MAX;
    };
    const uint64_t burst = in_pass(bursts), motors = in_pass(motor_writes);
    ASSERT_NE(burst, UINT64_MAX) << "pass " << i;
    ASSERT_NE(motors, UINT64_MAX) << "pass " << i;
    EXPECT_LT(burst, motors) << "pass " << i;
    ++checked;
  }
  EXPECT_GT(checked, 400);
}

// An acknowledgement is 500 ms of 50 ms flashes from the first pass that
// shows it; a second one in the same power-on shows the same. One asked for
// while the battery is low waits until the low battery no longer holds the
// LEDs, and then shows for its 500 ms.
TEST_F(MainLoop, AcknowledgementsShowOnceEachAndWaitForALowBattery) {
  struct Look {
    double t;
    double period_s;  // 0: steady
  };
  sim::LedPattern seen[8];
  const Look looks[8] = {{4.3, 0.1}, {5.0, 0}, {6.3, 0.1}, {7.0, 0},  // two acknowledgements, battery full
                         {9.3, 0.5}, {9.9, 0.5},                    // asked for at 9.0 with the battery low
                         {10.35, 0.1}, {11.0, 0}};                  // shown once the battery is back at 10.0
  at(4.0, [] { ledcommand = 1; });
  at(6.0, [] { ledcommand = 1; });
  at(8.0, [this] { board.battery_divider.set_voltage(3.3); });
  at(9.0, [] { ledcommand = 1; });
  at(10.0, [this] { board.battery_divider.set_voltage(4.0); });
  for (int i = 0; i < 8; ++i) led_pattern_at(looks[i].t, seen[i]);
  fly_until(11.2);
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(looks[i].t);
    if (looks[i].period_s == 0) {
      EXPECT_EQ(seen[i].kind, sim::LedPattern::Kind::steady) << seen[i].describe();
    } else {
      EXPECT_TRUE(flashing_every(seen[i], looks[i].period_s)) << seen[i].describe();
    }
  }
}

// The battery watch: the filtered voltage (time constant about 312 passes)
// plus 0.6 V per unit of the filtered mean motor command, against 3.4 V.
// From 3.6 V a step down to 3.0 V is low after 312 ln 1.5 = 127 passes; at
// 3.2 V and half thrust from the motors the sag term lifts it clear after
// 312 ln 3 = 343 passes of thrust.
TEST_F(MainLoop, TheBatteryWatchsFiltersAndSagTerm) {
  board.xn297.set_frame_logging(true);
  board.battery_divider.set_voltage(3.6);
  auto low_from = std::make_shared<std::optional<double>>(), clear_from = std::make_shared<std::optional<double>>(),
       thrust_from = std::make_shared<std::optional<double>>();
  at(4.0, [this] { board.battery_divider.set_voltage(3.0); });
  at(5.0, [this] { board.battery_divider.set_voltage(3.2); });
  at(6.0, [this] { tx.set_sticks({0, 0, 0, 0.8}); });  // arms and runs at half thrust
  board.clock.schedule_every(sim::seconds(3.9), sim::microseconds(100), [this, low_from, clear_from, thrust_from] {
    const double t = sim::to_seconds(board.clock.now());
    if (t > 4.0 && !*low_from && lowbatt) *low_from = t;
    if (t > 6.0 && !*thrust_from && thrsum > 0.45f) *thrust_from = t;
    if (*thrust_from && !*clear_from && !lowbatt) *clear_from = t;
  });
  fly_until(7.5);
  ASSERT_TRUE(*low_from);
  ASSERT_TRUE(*thrust_from);
  ASSERT_TRUE(*clear_from);
  // Counted in passes: one radio poll each.
  auto passes = [this](double from, double to) {
    int n = 0;
    for (const auto& f : board.xn297.frames()) {
      n += f.mosi.size() == 1 && f.selected_at > sim::seconds(from) && f.selected_at <= sim::seconds(to);
    }
    return n;
  };
  EXPECT_NEAR(passes(4.0, **low_from), 127, 12);
  EXPECT_NEAR(passes(**thrust_from, **clear_from), 343, 25);
}
