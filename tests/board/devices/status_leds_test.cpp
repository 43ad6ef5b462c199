/*
 * Drives the LEDs through the firmware's own calls and checks what the board's LED model makes of
 * the pins: lit or dark, flash timing, blink codes. The fixture brings up clocks, pins and timer
 * first, and flash_for repeats ledflash while stepping board time.
 */
#include "defines.h"
#include "drv_clk.h"
#include "drv_gpio.h"
#include "led.h"
#include "native_fixture.h"

class StatusLedsDevice : public NativeFixture {
 protected:
  void SetUp() override {
    clk_init();
    gpio_init();
    time_init();
  }
  // The main loop's way of showing a pattern: one ledflash per millisecond.
  void flash_for(double seconds, uint32_t period, int duty) {
    uint64_t end = board.clock.now() + sim::seconds(seconds);
    while (board.clock.now() < end) {
      ledflash(period, duty);
      board.clock.advance(sim::milliseconds(1));
    }
  }
};

TEST_F(StatusLedsDevice, LitOnlyWhileThePinsAreDrivenOutputs) {
  EXPECT_TRUE(board.leds.led1_lit());  // PA6 is an output at its reset level, low
  EXPECT_FALSE(board.leds.led2_lit());
  ledon(LEDALL);
  EXPECT_TRUE(board.leds.led1_lit() && board.leds.led2_lit());
  ledoff(LEDALL);
  EXPECT_FALSE(board.leds.led1_lit() || board.leds.led2_lit());
}

TEST_F(StatusLedsDevice, TellsFlashPatternsApart) {
  // The duty counts sixteenths of the period spent dark: 12 with 100000 us gives 75 ms off and 25
  // ms on.
  struct Case {
    uint32_t period;
    int duty;
    double off_ms, on_ms;
  } cases[] = {{100000, 12, 75, 25}, {500000, 8, 250, 250}, {600000, 12, 450, 150}, {100000, 8, 50, 50}};
  for (const Case& c : cases) {
    flash_for(2.0, c.period, c.duty);
    sim::LedPattern p = board.leds.pattern();
    ASSERT_EQ(p.kind, sim::LedPattern::Kind::flashing) << c.period;
    // the firmware's clock runs slightly ahead of board time (3 us per call)
    EXPECT_NEAR(p.lit_s * 1000, c.on_ms, c.on_ms * 0.01 + 1.5) << c.period;
    EXPECT_NEAR((p.period_s - p.lit_s) * 1000, c.off_ms, c.off_ms * 0.01 + 1.5) << c.period;
  }
  ledon(LEDALL);
  // Longer than the slowest period above, 600 ms, so the flashing no longer counts as current.
  board.clock.advance(sim::seconds(1.5));
  EXPECT_EQ(board.leds.pattern().kind, sim::LedPattern::Kind::steady);
}

TEST_F(StatusLedsDevice, CountsBlinkCodes) {
  for (int code : {2, 3, 5, 8}) {
    sim::Board b;
    sim::NativePort p(b);
    // failloop is not expected to return, so the time limit ends the run: 14 s for code 2, 26 s
    // for 8.
    EXPECT_FALSE(sim::run_until(b, sim::seconds(2 * code + 10), [code] {
      gpio_init();
      failloop(code);
    }));
    EXPECT_EQ(b.leds.blink_code(), code);
    EXPECT_GT(b.leds.blink_code_seen_at(), 0u);
  }
}
