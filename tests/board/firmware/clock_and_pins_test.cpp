#include "drv_clk.h"
#include "drv_gpio.h"
#include "native_fixture.h"
#include "rcc.h"

class ClockAndPins : public NativeFixture {};

TEST_F(ClockAndPins, ClockRunsFromThePllWithUndividedBuses) {
  clk_init();
  EXPECT_EQ(board.rcc.system_clock(), sim::ClockSource::pll);
  EXPECT_EQ(RCC_GetCK_SYSSource(), 8u);
  uint32_t cfg = board.rcc.configuration();
  EXPECT_EQ(cfg & (RCC_GCFGR_AHBPS | RCC_GCFGR_APB1PS | RCC_GCFGR_APB2PS), 0u);
  EXPECT_EQ(cfg & RCC_GCFGR_PLLSEL, 0u);               // HSI / 2
  EXPECT_EQ(cfg & RCC_GCFGR_PLLMF, RCC_PLLMUL_12);      // x 12 = 48 MHz
  // it waited for the PLL to lock
  EXPECT_GE(board.clock.now(), sim::RccModel::kPllLock);
}

TEST_F(ClockAndPins, APllThatNeverLocksKeepsClockSetUpWaiting) {
  board.rcc.fail_pll_never_locks();
  EXPECT_FALSE(run_for(1.0, [] { clk_init(); }));
  EXPECT_EQ(board.rcc.system_clock(), sim::ClockSource::hsi);
}

TEST_F(ClockAndPins, AnHsiThatNeverSettlesKeepsClockSetUpWaiting) {
  board.rcc.fail_hsi_never_stable();
  EXPECT_FALSE(run_for(1.0, [] { clk_init(); }));
}

TEST_F(ClockAndPins, APllLosingLockLaterFallsBackToTheHsi) {
  clk_init();
  board.rcc.fail_pll_at(board.clock.now() + sim::milliseconds(5));
  EXPECT_EQ(RCC_GetCK_SYSSource(), 8u);
  board.clock.advance(sim::milliseconds(6));
  EXPECT_EQ(RCC_GetCK_SYSSource(), 0u);
}

TEST_F(ClockAndPins, OutputPinsAndDirectionOutputsLow) {
  clk_init();
  gpio_init();
  EXPECT_TRUE(board.rcc.clock_enabled_ahb(RCC_AHBPERIPH_GPIOA | RCC_AHBPERIPH_GPIOB | RCC_AHBPERIPH_GPIOF));
  for (int pin : {1, 3, 4, 6, 10}) {
    EXPECT_EQ(board.gpioa.mode(pin), sim::PinMode::output) << "PA" << pin;
    EXPECT_FALSE(board.gpioa.open_drain(pin));
    EXPECT_EQ(board.gpioa.internal_pull(pin), sim::Pull::none);
  }
  for (int pin : {0, 1}) EXPECT_EQ(board.gpiof.mode(pin), sim::PinMode::output) << "PF" << pin;
  EXPECT_FALSE(board.gpioa.level(4));
  EXPECT_FALSE(board.gpiof.level(1));
  // pins not listed keep their reset modes
  for (int pin : {0, 2, 5, 7, 8, 9, 11, 12, 15}) EXPECT_EQ(board.gpioa.mode(pin), sim::PinMode::input) << "PA" << pin;
  EXPECT_EQ(board.gpioa.mode(13), sim::PinMode::alternate);
  for (int pin = 0; pin < 16; ++pin) EXPECT_EQ(board.gpiob.mode(pin), sim::PinMode::input) << "PB" << pin;
  EXPECT_EQ(board.gpiof.mode(2), sim::PinMode::input);
}
