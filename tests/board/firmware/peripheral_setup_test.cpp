// What the start-up drivers leave in the peripherals, read through the
// board's models: the clock tree from whatever state ran before, SysTick, the
// ADC and its DMA channel, the flash controller around each operation, and
// the I2C master's recovery pulses, poll budgets and per-byte wait.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "adc.h"
#include "core.h"
#include "dma.h"
#include "drv_adc.h"
#include "drv_clk.h"
#include "drv_fmc1.h"
#include "drv_gpio.h"
#include "drv_i2c.h"
#include "drv_time.h"
#include "i2c.h"
#include "flash.h"
#include "fmc.h"
#include "memory_map.h"
#include "native_fixture.h"
#include "rcc.h"
#include "sixaxis.h"
#include "system.h"

namespace {

class PeripheralSetUp : public NativeFixture {};

}  // namespace

// From the reset state, from the platform's own 48 MHz start-up, and from a
// state that left the external oscillator on: clk_init passes through the HSI
// to set the PLL up, ends on the PLL at 48 MHz, and leaves the external
// oscillator (the board has no crystal) switched off.
TEST_F(PeripheralSetUp, ClockSetUpFromWhateverRanBefore) {
  struct Case {
    const char* name;
    std::function<void()> before;
  } cases[] = {
      {"reset state", [] {}},
      {"the platform's start-up", [] { System_Init(); }},
      {"external oscillator left on", [] {
         System_Init();
         RCC->GCCR |= RCC_GCCR_HSEEN;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::Board b;
    sim::NativePort p(b);
    c.before();
    // The source each configuration write selects: the HSI until the switch, the PLL from it on.
    std::vector<uint32_t> sources;
    b.bus.observe([&](const sim::BusAccess& a) {
      if (a.is_write && a.address == RCC_BASE + 0x04) sources.push_back(a.value & RCC_GCFGR_SCS);
    });
    clk_init();
    b.bus.observe(nullptr);
    auto pll = std::find(sources.begin(), sources.end(), RCC_SYSCLKSOURCE_PLLCLK);
    ASSERT_NE(pll, sources.end());
    // the switch to the HSI and the PLL's configuration, then the switch to the PLL and the bus dividers
    EXPECT_GE(pll - sources.begin(), 2);
    EXPECT_TRUE(std::all_of(sources.begin(), pll, [](uint32_t s) { return s == RCC_SYSCLKSOURCE_HSI; }));
    EXPECT_TRUE(std::all_of(pll, sources.end(), [](uint32_t s) { return s == RCC_SYSCLKSOURCE_PLLCLK; }));
    EXPECT_EQ(b.rcc.system_clock(), sim::ClockSource::pll);
    EXPECT_EQ(b.rcc.configuration() & RCC_GCFGR_PLLMF, RCC_PLLMUL_12);
    EXPECT_EQ(RCC->GCCR & RCC_GCCR_HSEEN, 0u);
  }
  host_port_attach(&port);
}

// A PLL that drops out just as the system clock switches to it: clk_init
// waits for the switch to show in the status field, and so never returns.
TEST_F(PeripheralSetUp, ClockSetUpWaitsForTheSwitchToShow) {
  board.bus.observe([this](const sim::BusAccess& a) {
    if (a.is_write && a.address == RCC_BASE + 0x04 && (a.value & RCC_GCFGR_SCS) == RCC_SYSCLKSOURCE_PLLCLK)
      board.rcc.fail_pll_at(board.clock.now());
  });
  EXPECT_FALSE(run_for(0.5, [] { clk_init(); }));
  board.bus.observe(nullptr);
}

// SysTick as time_init leaves it, also over a counter that something before
// left running at another reload: the counter restarts, so the first reading
// counts from time_init.
TEST_F(PeripheralSetUp, SysTickProgrammedAndRestarted) {
  struct Case {
    const char* name;
    bool left_running;
  } cases[] = {{"reset state", false}, {"left running", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::Board b;
    sim::NativePort p(b);
    clk_init();
    if (c.left_running) {
      SysTick->LOAD = 0x00FFFFFF;
      SysTick->VAL = 0;
      SysTick->CTRL = SysTick_CTRL_ENABLE | SysTick_CTRL_CLKSOURCE;
      b.clock.advance(sim::milliseconds(50));  // counting down from 0xFFFFFF at 48 MHz
    }
    globalticks = 0;
    lastticks = 0;
    time_init();
    EXPECT_EQ(SysTick->CTRL & 7u, SysTick_CTRL_TICKINT | SysTick_CTRL_ENABLE);  // interrupt on, core clock / 8
    EXPECT_EQ(SysTick->LOAD, 5999999u);
    EXPECT_EQ(b.scb.systick_priority(), 0xF0);
    b.clock.advance(sim::microseconds(500));
    const uint32_t t = gettime();
    EXPECT_GE(t, 500u);
    EXPECT_LE(t, 510u);
  }
  host_port_attach(&port);
}

// The ADC is calibrated before it converts, and its DMA channel copies the
// four results round and round at high priority.
TEST_F(PeripheralSetUp, AdcCalibratedAndItsDmaChannel) {
  clk_init();
  gpio_init();
  adc_init();
  EXPECT_TRUE(board.adc.calibrated());
  const uint32_t ctlr = DMA1_CHANNEL1->CTLR;
  EXPECT_EQ(ctlr & DMA_CTLR_PRIO, DMA_PRIORITY_HIGH);
  EXPECT_EQ(ctlr & (DMA_CTLR_DIR | DMA_CTLR_MEMTOMEM | DMA_CTLR_PNAGA), 0u);  // from the fixed data register
  EXPECT_EQ(ctlr & (DMA_CTLR_CIRC | DMA_CTLR_MNAGA | DMA_CTLR_CHEN), DMA_CTLR_CIRC | DMA_CTLR_MNAGA | DMA_CTLR_CHEN);
  EXPECT_EQ(ctlr & (DMA_CTLR_PSIZE | DMA_CTLR_MSIZE), DMA_PERIPHERALDATASIZE_HALFWORD | DMA_MEMORYDATASIZE_HALFWORD);
  EXPECT_EQ(DMA1_CHANNEL1->PBAR, ADC1_RDTR_ADDRESS);
}

// Each erase and program is asked for after the end-of-operation and error
// flags of the one before were cleared, each word is programmed before its
// write returns (the ready wait outlasts a word's 40 us), and the controller
// is locked again after every operation.
TEST_F(PeripheralSetUp, FlashOperationsStartCleanEndProgrammedAndLocked) {
  clk_init();
  gpio_init();
  time_init();
  struct Start {
    bool erase;
    uint32_t cleared;  // the flags cleared since the operation before
  };
  std::vector<Start> starts;
  uint32_t command = FMC_CMR_LK, cleared = 0;
  board.bus.observe([&](const sim::BusAccess& a) {
    const bool erase = a.is_write && a.address == FMC_BASE + 0x10 && (a.value & FMC_CMR_START) && !(command & FMC_CMR_START);
    if (a.is_write && a.address == FMC_BASE + 0x10) command = a.value;
    const bool program = a.is_write && a.address >= sim::FlashController::kPageAddress &&
                         a.address < sim::FlashController::kPageAddress + sim::FlashController::kPageBytes;
    if (a.is_write && a.address == FMC_BASE + 0x0C) cleared |= a.value;
    if (erase || program) {
      starts.push_back({erase, cleared});
      cleared = 0;
    }
  });
  fmc_erasepage();
  for (unsigned i = 0; i < 10; ++i) {
    EXPECT_EQ(fmc_write(i, static_cast<int>(0x1234567u * (i + 1))), 0);
    EXPECT_FALSE(board.fmc.busy()) << "word " << i;
    EXPECT_NE(FMC->CMR & FMC_CMR_LK, 0u) << "word " << i;
  }
  board.bus.observe(nullptr);
  ASSERT_EQ(starts.size(), 11u);
  EXPECT_TRUE(starts[0].erase);
  const uint32_t flags = FMC_FLAG_EOP | FMC_FLAG_WERR | FMC_FLAG_PERR;
  for (size_t i = 0; i < starts.size(); ++i) EXPECT_EQ(starts[i].cleared & flags, flags) << "operation " << i;
  for (unsigned i = 0; i < 10; ++i) EXPECT_EQ(static_cast<uint32_t>(fmc_read(i)), 0x1234567u * (i + 1)) << i;
}

namespace {

constexpr uint32_t kI2cStatus1 = I2C1_BASE + 0x14;

class I2cTiming : public NativeFixture {
 protected:
  void SetUp() override {
    clk_init();
    gpio_init();
    time_init();
  }
};

}  // namespace

// Freeing a held data line: each clock pulse is low for delay(25) and high
// for delay(5) before the line is read, every pulse alike.
TEST_F(I2cTiming, RecoveryPulsesLowTwentyFiveUnitsHighFive) {
  board.motion_sensor.hold_sda_at_power_on(6);
  PinRecorder scl(board, sim::wiring::kI2cScl);
  i2c_init();
  const double unit = static_cast<double>(sim::NativePort::kCyclesPerDelayUnit);
  // Falling and rising edges of the six pulses after the pin became an output.
  std::vector<uint64_t> edges;
  for (const auto& c : scl.changes) {
    if (!edges.empty() || !c.level) edges.push_back(c.at);
  }
  ASSERT_GE(edges.size(), 12u);
  for (size_t p = 0; p < 6; ++p) {
    const double low = static_cast<double>(edges[2 * p + 1] - edges[2 * p]) / unit;
    EXPECT_NEAR(low, p == 0 ? 35.0 : 25.0, 1.0) << "pulse " << p;  // the first after the set-up's delay(10)
    if (p == 5) break;
    const double high = static_cast<double>(edges[2 * p + 2] - edges[2 * p + 1]) / unit;
    EXPECT_NEAR(high, 5.0, 1.0) << "pulse " << p;
  }
}

// A sensor that never answers: each wait of a transaction polls until the
// transaction's 8092 polls are used, the waits after that once each. Counted
// in reads of status register 1: the 8092 unsuccessful polls, the start's
// successful one, the start flag read once more, then one poll for each
// later wait (the write: byte sent; the reads: byte sent, repeated start,
// address, and each byte).
TEST_F(I2cTiming, AMissingSensorUsesTheTransactionsBudgetExactly) {
  int data[14];
  struct Case {
    const char* name;
    std::function<void()> run;
    uint64_t polls;
  } cases[] = {
      {"write", [] { i2c_writereg(0x6B, 1); }, 8092 + 1 + 1 + 1},
      {"read one", [] { i2c_readreg(0x75); }, 8092 + 1 + 1 + 4},
      {"read fourteen", [&data] { i2c_readdata(0x3B, data, 14); }, 8092 + 1 + 1 + 3 + 14},
  };
  // Each on a board of its own, the bus free when the transaction begins.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::Board b;
    sim::NativePort p(b);
    clk_init();
    gpio_init();
    time_init();
    b.motion_sensor.set_absent(true);
    i2c_init();
    uint64_t polls = 0;
    b.bus.observe([&polls](const sim::BusAccess& a) { polls += !a.is_write && a.address == kI2cStatus1; });
    c.run();
    b.bus.observe(nullptr);
    EXPECT_EQ(polls, c.polls);
  }
  host_port_attach(&port);
}

// A byte the sensor holds back: the wait for each byte has 2048 polls of
// its own. Held for 80 % of that the burst goes through; for 125 % it fails.
TEST_F(I2cTiming, EachByteWaitsTwoThousandFortyEightPolls) {
  sixaxis_init();
  i2c_init();
  board.clock.advance(sim::milliseconds(2));
  // The time of one poll of a byte's wait, from a burst's polls for a byte that is on its way.
  std::vector<uint64_t> polls;
  board.bus.observe([&](const sim::BusAccess& a) {
    if (!a.is_write && a.address == kI2cStatus1) polls.push_back(board.clock.now());
  });
  int data[14];
  ASSERT_EQ(i2c_readdata(0x3B, data, 14), 0);
  board.bus.observe(nullptr);
  uint64_t poll = UINT64_MAX;
  for (size_t i = 1; i < polls.size(); ++i) poll = std::min(poll, polls[i] - polls[i - 1]);
  const double budget = 2048.0 * static_cast<double>(poll);
  struct Case {
    double share;
    int result;
  } cases[] = {{0.8, 0}, {1.25, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.share);
    board.clock.advance(sim::milliseconds(5));
    board.motion_sensor.stretch_byte_of_next_read(7, static_cast<uint64_t>(c.share * budget));
    EXPECT_EQ(i2c_readdata(0x3B, data, 14), c.result);
  }
}
