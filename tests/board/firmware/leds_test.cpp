#include <memory>
#include <utility>

#include "defines.h"
#include "drv_clk.h"
#include "drv_gpio.h"
#include "drv_pwm.h"
#include "led.h"
#include "native_fixture.h"

class Leds : public NativeFixture {
 protected:
  void SetUp() override {
    clk_init();
    gpio_init();
    time_init();
    ledoff(LEDALL);  // PA6 low after reset would light LED 1
    board.clock.advance(sim::milliseconds(10));
  }
  // LED 1 lights when its line is low, LED 2 when its line is high.
  bool led1() { return !board.level(sim::wiring::kLed1); }
  bool led2() { return board.level(sim::wiring::kLed2); }

  // The motors run upright at 0.6 before the stop.
  void start_motors() {
    pwm_init();
    pwm_dir(0);
    for (uint8_t m = 0; m < 4; ++m) pwm_set(m, 0.6f);
    ASSERT_FALSE(motors_stopped());
  }
  // All eight motor channels at 0, and nothing reaches the motors.
  bool motors_stopped() {
    const std::pair<sim::TimerModel*, int> channels[] = {{&board.timer1, 1}, {&board.timer1, 2}, {&board.timer1, 3},
                                                         {&board.timer2, 1}, {&board.timer2, 2}, {&board.timer2, 3},
                                                         {&board.timer2, 4}, {&board.timer3, 4}};
    for (const auto& [timer, channel] : channels) {
      if (timer->compare(channel) != 0) return false;
    }
    for (int m = 0; m < 4; ++m) {
      if (board.h_bridges.drive(m).signed_fraction() != 0) return false;
    }
    return true;
  }
  // Whether the motors were stopped when LED 1 first changed after now.
  struct FirstBlink {
    bool seen = false;
    bool motors_stopped = false;
  };
  std::shared_ptr<FirstBlink> watch_first_blink() {
    auto first = std::make_shared<FirstBlink>();
    board.gpioa.on_change([this, first](int pin, bool) {
      if (pin != 6 || first->seen) return;
      first->seen = true;
      first->motors_stopped = motors_stopped();
    });
    return first;
  }

  bool lit_at(uint32_t period, int duty, uint32_t us) {
    set_firmware_clock(us);
    ledflash(period, duty);
    EXPECT_EQ(globalticks, us);
    EXPECT_EQ(led1(), led2());
    return led1();
  }
};

TEST_F(Leds, OnAndOffBySelectionMask) {
  ledon(1);
  EXPECT_TRUE(led1());
  EXPECT_FALSE(led2());
  ledon(2);
  EXPECT_TRUE(led2());
  ledoff(255);
  EXPECT_FALSE(led1());
  EXPECT_FALSE(led2());
  ledon(4);  // no LED behind bit 2
  EXPECT_FALSE(led1() || led2());
  ledon(LEDALL);
  ledoff(8);
  EXPECT_TRUE(led1() && led2());
  ledoff(10);  // LED 2 only
  EXPECT_TRUE(led1());
  EXPECT_FALSE(led2());
}

TEST_F(Leds, FlashBoundaries) {
  struct Case {
    uint32_t period;
    int duty;
    uint32_t time;
    bool lit;
  } cases[] = {
      {100000, 8, 50000, false},   {100000, 8, 50001, true},     {100000, 8, 150000, false},
      {100000, 8, 199999, true},   {500000, 15, 468750, false},  {500000, 15, 468751, true},
      {500000, 15, 0, false},      {100000, 12, 75000, false},   {100000, 12, 75001, true},
      {100000, 0, 0, false},       {100000, 0, 1, true},          {100000, 0, 300000, false},
      {600000, 12, 450000, false}, {600000, 12, 450001, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lit_at(c.period, c.duty, c.time), c.lit) << c.period << " duty " << c.duty << " at " << c.time;
  }
}

TEST_F(Leds, FlashFollowsTheFreeRunningClockOverAPeriod) {
  // 100 ms period, duty 12: lit for the last quarter, i.e. 25 ms of every 100 ms
  int lit = 0;
  for (uint32_t t = 1000000; t < 1100000; t += 1000) lit += lit_at(100000, 12, t) ? 1 : 0;
  EXPECT_EQ(lit, 24);  // 76000 .. 99000 (75000 itself dark)
}

// A blink is 200000 delay units lit and as long dark; a group ends with 1600000 more.
constexpr double kBlink_s = sim::to_seconds(200000 * sim::NativePort::kCyclesPerDelayUnit);
constexpr double kPause_s = sim::to_seconds(1600000 * sim::NativePort::kCyclesPerDelayUnit);

// Blink groups as a pilot sees them: (on, off) pairs in seconds, from LED 1.
struct Blink {
  double on_s, off_s;
};
static std::vector<Blink> blinks(const PinRecorder& rec) {
  std::vector<Blink> out;
  for (size_t i = 0; i + 2 < rec.changes.size(); ++i) {
    if (rec.changes[i].level) continue;  // PA6 low: lit
    double on = sim::to_seconds(rec.changes[i + 1].at - rec.changes[i].at);
    double off = sim::to_seconds(rec.changes[i + 2].at - rec.changes[i + 1].at);
    out.push_back(Blink{on, off});
  }
  return out;
}

TEST_F(Leds, FailLoopBlinksItsCodeForEver) {
  PinRecorder led1_pin(board, sim::wiring::kLed1);
  start_motors();
  auto first = watch_first_blink();
  EXPECT_FALSE(run_for(16.0, [] { failloop(3); }));
  EXPECT_TRUE(first->seen);
  EXPECT_TRUE(first->motors_stopped);
  auto b = blinks(led1_pin);
  ASSERT_GE(b.size(), 6u);
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_NEAR(b[i].on_s, kBlink_s, 0.001) << i;
    // within a group 0.5 s dark, between groups 0.5 s + 4 s
    double gap = (i % 3 == 2) ? kBlink_s + kPause_s : kBlink_s;
    EXPECT_NEAR(b[i].off_s, gap, 0.001) << i;
  }
}

TEST_F(Leds, FailLoopZeroOnlyWaits) {
  PinRecorder led1_pin(board, sim::wiring::kLed1);
  start_motors();
  EXPECT_FALSE(run_for(10.0, [] { failloop(0); }));
  EXPECT_TRUE(led1_pin.changes.empty());
  EXPECT_TRUE(motors_stopped());
}

TEST_F(Leds, EveryFaultHandlerBlinksFive) {
  PinRecorder led1_pin(board, sim::wiring::kLed1);
  for (auto handler : {HardFault_Handler, MemManage_Handler, BusFault_Handler, UsageFault_Handler}) {
    ledoff(LEDALL);
    led1_pin.changes.clear();
    start_motors();
    auto first = watch_first_blink();
    EXPECT_FALSE(run_for(9.7, handler));
    EXPECT_TRUE(first->seen);
    EXPECT_TRUE(first->motors_stopped);
    auto b = blinks(led1_pin);
    ASSERT_GE(b.size(), 5u);
    EXPECT_NEAR(b[4].off_s, kBlink_s + kPause_s, 0.001);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(b[i].off_s, kBlink_s, 0.001);
  }
}
