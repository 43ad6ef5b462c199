// The RCC's clock gates as the board wires them: a peripheral whose bus
// clock is off reads as zeros and loses what is written to it; once the
// clock is on, its registers answer.
#include <gtest/gtest.h>

#include "pcb/board.h"
#include "board/register_map.h"
#include "memory_map.h"

namespace {

using namespace sim::regs;

struct GateCase {
  const char* what;
  uint32_t address;   // a plain read-write register of the peripheral
  uint32_t enables;   // its RCC enable register
  uint32_t bit;
  uint32_t value;     // a value the register keeps
};

TEST(ClockGates, EveryGatedPeripheralIsDeafWhileItsClockIsOff) {
  const GateCase cases[] = {
      {"DMA1", DMA1_BASE + dma::peripheral_address(1), rcc::kAhbCcr, rcc::kAhbDma1, 0x40012440},
      {"ADC1", ADC1_BASE + adc::kSpt2, rcc::kApb2Ccr, rcc::kApb2Adc1, 0x00000007},
      {"TIMER1", TIMER1_BASE + timer::kDctlr, rcc::kApb2Ccr, rcc::kApb2Timer1, 0x00000102},
      {"I2C1", I2C1_BASE + i2c::kAr2, rcc::kApb1Ccr, rcc::kApb1I2c1, 0x000000A4},
      {"TIMER2", TIMER2_BASE + timer::kDctlr, rcc::kApb1Ccr, rcc::kApb1Timer2, 0x00000203},
      {"TIMER3", TIMER3_BASE + timer::kDctlr, rcc::kApb1Ccr, rcc::kApb1Timer3, 0x00000304},
  };
  for (const GateCase& c : cases) {
    sim::Board board;
    board.bus.write(c.address, c.value);
    EXPECT_EQ(board.bus.read(c.address), 0u) << c.what << ": clock off";
    // Every other peripheral's clock on: still deaf.
    board.bus.write(RCC_BASE + c.enables, ~c.bit);
    EXPECT_EQ(board.bus.read(c.address), 0u) << c.what << ": another clock on";
    board.bus.write(RCC_BASE + c.enables, c.bit);
    EXPECT_EQ(board.bus.read(c.address), 0u) << c.what << ": the write with the clock off was lost";
    board.bus.write(c.address, c.value);
    EXPECT_EQ(board.bus.read(c.address), c.value) << c.what << ": clock on";
    board.bus.write(RCC_BASE + c.enables, 0);
    EXPECT_EQ(board.bus.read(c.address), 0u) << c.what << ": clock off again";
  }
}

TEST(ClockGates, PortAComesOutOfResetWithTheDebugPins) {
  sim::Board board;
  // PA13 SWDIO pulled up, PA14 SWCLK pulled down, both on their alternate function.
  EXPECT_EQ(board.gpioa.mode(13), sim::PinMode::alternate);
  EXPECT_EQ(board.gpioa.mode(14), sim::PinMode::alternate);
  EXPECT_EQ(board.gpioa.internal_pull(13), sim::Pull::up);
  EXPECT_EQ(board.gpioa.internal_pull(14), sim::Pull::down);
  EXPECT_EQ(board.gpioa.mode(6), sim::PinMode::input);
  EXPECT_EQ(board.gpiob.mode(13), sim::PinMode::input);
  board.gpioa.reset();
  EXPECT_EQ(board.gpioa.mode(13), sim::PinMode::alternate) << "reset keeps the port's own reset values";
}

}  // namespace
