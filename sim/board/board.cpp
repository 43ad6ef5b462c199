#include "board/board.h"

#include "memory_map.h"

namespace sim {

Board::Board() {
  bus.map(RCC_BASE, 0x400, rcc);
  bus.map(GPIOA_BASE, 0x400, gpioa);
  bus.map(GPIOB_BASE, 0x400, gpiob);
  bus.map(GPIOF_BASE, 0x400, gpiof);
  bus.map(SYSTICK_BASE, 0x10, systick);
  bus.map(SCB_BASE, 0x40, scb);
  bus.map(I2C1_BASE, 0x400, i2c1);
  bus.map(FMC_BASE, 0x400, fmc);
  bus.map(CALIBRATION_PAGE, FLASH_PAGE_SIZE, fmc.memory());
  bus.map(DMA1_BASE, 0x400, dma1);
  bus.map(ADC1_BASE, 0x400, adc);
  bus.map(TIMER1_BASE, 0x400, timer1);
  bus.map(TIMER2_BASE, 0x400, timer2);
  bus.map(TIMER3_BASE, 0x400, timer3);
  // The timers see their bus clocks: TIMER1 on APB2 (bit 11), TIMER2 and TIMER3 on APB1 (bits 0, 1).
  timer1.gate_clock([this] { return rcc.clock_enabled_apb2(1u << 11); });
  timer2.gate_clock([this] { return rcc.clock_enabled_apb1(1u << 0); });
  timer3.gate_clock([this] { return rcc.clock_enabled_apb1(1u << 1); });

  // Reset levels of the ports: PA13/PA14 are the debug pins (alternate
  // function with pulls), everything else an input.
  gpioa.write(0x00, 0x28000000, 4);
  gpioa.write(0x0C, 0x24000000, 4);
}

}  // namespace sim
