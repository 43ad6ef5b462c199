/*
 * Builds the chip's address space: the constructor puts each register block on the bus at its base
 * address, then hands six peripherals the RCC enable bit that gates their clock.
 */
#include "pcb/board.h"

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
  // The flash controller appears twice on the bus, its registers at FMC_BASE and its memory here,
  // so both windows reach the same object.
  bus.map(CALIBRATION_PAGE, FLASH_PAGE_SIZE, fmc.memory());
  bus.map(DMA1_BASE, 0x400, dma1);
  bus.map(ADC1_BASE, 0x400, adc);
  bus.map(TIMER1_BASE, 0x400, timer1);
  bus.map(TIMER2_BASE, 0x400, timer2);
  bus.map(TIMER3_BASE, 0x400, timer3);
  // The bus clocks the RCC gates. The ports, the flash controller and the
  // core's registers are always clocked here.
  using On = RccModel::PeripheralBus;
  namespace enables = regs::rcc;
  dma1.gate_clock(rcc.clock_gate(On::ahb, enables::kAhbDma1));
  adc.gate_clock(rcc.clock_gate(On::apb2, enables::kApb2Adc1));
  timer1.gate_clock(rcc.clock_gate(On::apb2, enables::kApb2Timer1));
  i2c1.gate_clock(rcc.clock_gate(On::apb1, enables::kApb1I2c1));
  timer2.gate_clock(rcc.clock_gate(On::apb1, enables::kApb1Timer2));
  timer3.gate_clock(rcc.clock_gate(On::apb1, enables::kApb1Timer3));
}

}  // namespace sim
