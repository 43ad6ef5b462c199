/*
 * Follows the battery voltage from the simulated divider through ADC and DMA into adcarray, and
 * checks the timing on the way. adc_init starts a repeating scan of channels 7, 5, 4 and 1, and
 * each result lands at its place in that sequence, so the battery on channel 5 is adcarray[1]. A
 * pass takes four conversions of 31.5 us, 126 us in all, and the board clock must advance that far
 * before the buffer is current.
 */
#include <vector>

#include "drv_adc.h"
#include "memory_map.h"
#include "board/register_map.h"
#include "native_fixture.h"
#include "drv_clk.h"

class BatteryAdc : public NativeFixture {
 protected:
  void SetUp() override { clk_init(); }
};

TEST_F(BatteryAdc, SequenceOfFourInputsWithLongSamples) {
  adc_init();
  EXPECT_EQ(board.adc.sequence(), (std::vector<int>{7, 5, 4, 1}));
  for (int ch : {7, 5, 4, 1}) EXPECT_EQ(board.adc.sample_time_cycles(ch), 239.5);
  // (239.5 + 12.5) cycles of the 8 MHz ADC clock.
  EXPECT_EQ(board.adc.conversion_cycles(5), sim::microseconds(31.5));
  EXPECT_TRUE(board.adc.converting());
}

TEST_F(BatteryAdc, BatteryVoltageComesBackThroughTheDma) {
  struct Case {
    double volts;
    uint16_t raw;
  };
  const std::vector<Case> cases = {{3.77, 2727}, {4.22, 3050}, {3.994, 2888}};
  adc_init();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.volts);
    board.battery_divider.set_voltage(c.volts);
    board.clock.advance(sim::microseconds(126));
    EXPECT_EQ(adcarray[1], c.raw);
    // One count is about 1.4 mV of battery (3.77 V / 2727), so the tolerance allows roughly one
    // and a half counts.
    EXPECT_NEAR(adc_read(1), c.volts, 0.002);
  }
}

TEST_F(BatteryAdc, BufferHoldsTheInputsInSequenceOrder) {
  board.adc.set_input(7, 0.5);
  board.adc.set_input(4, 1.0);
  board.adc.set_input(1, 3.3);
  board.battery_divider.set_voltage(4.0);
  EXPECT_EQ(adcarray[0], 0);
  adc_init();
  EXPECT_EQ(adcarray[1], 0);  // nothing before the first pass
  board.clock.advance(sim::microseconds(126));
  EXPECT_EQ(adcarray[0], sim::AdcModel::code_for(0.5));
  EXPECT_EQ(adcarray[1], sim::AdcModel::code_for(sim::BatteryDivider::pin_voltage(4.0)));
  EXPECT_EQ(adcarray[2], sim::AdcModel::code_for(1.0));
  EXPECT_EQ(adcarray[3], 4095);
}

TEST_F(BatteryAdc, DmaWrapsToTheFirstElementEvery126Microseconds) {
  struct Write {
    uint32_t address;
    uint64_t at;
  };
  std::vector<Write> writes;
  // Observing starts before adc_init so that writes[0] is the first transfer; the SRAM range keeps
  // register writes out.
  board.bus.observe([&](const sim::BusAccess& a) {
    if (a.is_write && a.address >= SRAM_BASE && a.address < SRAM_BASE + SRAM_SIZE) {
      writes.push_back({a.address, board.clock.now()});
      EXPECT_EQ(a.size, 2u);
    }
  });
  adc_init();
  board.clock.advance(sim::microseconds(3 * 126));
  ASSERT_GE(writes.size(), 12u);
  uint32_t first = writes[0].address;
  for (size_t i = 0; i < 12; ++i) EXPECT_EQ(writes[i].address, first + 2 * (i % 4)) << "transfer " << i;
  EXPECT_EQ(writes[4].at - writes[0].at, sim::microseconds(126));
  EXPECT_EQ(writes[5].at - writes[4].at, sim::microseconds(31.5));
  // The count reloads at the wrap: 12 transfers leave 4 to go, 13 leave 3.
  EXPECT_EQ(board.dma1.remaining(1), 4u - writes.size() % 4);
}

TEST_F(BatteryAdc, NoConversionsWithoutTheAdcClock) {
  board.bus.write(ADC1_BASE + sim::regs::adc::kCtlr2, sim::regs::adc::kOn);  // ADCON with the clock still off
  board.clock.advance(sim::milliseconds(1));
  EXPECT_FALSE(board.adc.converting());
  // The write did not take: with its clock off the register still reads 0.
  EXPECT_EQ(board.bus.read(ADC1_BASE + sim::regs::adc::kCtlr2), 0u);
}
