#include "rcc.h"

namespace {
void modify(Reg32& reg, uint32_t clear, uint32_t set) {
  uint32_t v = reg;
  reg = (v & ~clear) | set;
}

void enable_bits(Reg32& reg, uint32_t bits, TypeState state) {
  if (state != DISABLE) {
    reg |= bits;
  } else {
    reg &= ~bits;
  }
}
}  // namespace

// Back to the reset clock tree: HSI on and selected, PLL and HSE off, dividers 1.
void RCC_DeInit(void) {
  RCC->GCCR |= RCC_GCCR_HSIEN;
  modify(RCC->GCFGR, RCC_GCFGR_SCS | RCC_GCFGR_AHBPS | RCC_GCFGR_APB1PS | RCC_GCFGR_APB2PS | RCC_GCFGR_ADCPS, 0);
  RCC->GCCR &= ~(RCC_GCCR_HSEEN | RCC_GCCR_CKMEN | RCC_GCCR_PLLEN);
  RCC->GCCR &= ~RCC_GCCR_HSEBPS;
  modify(RCC->GCFGR, RCC_GCFGR_PLLSEL | RCC_GCFGR_PLLPREDV | RCC_GCFGR_PLLMF, 0);
  RCC->GCIR = 0;
}

void RCC_HSEConfig(uint32_t state) {
  // The bypass bit may only change while the oscillator is off.
  RCC->GCCR &= ~RCC_GCCR_HSEEN;
  RCC->GCCR &= ~RCC_GCCR_HSEBPS;
  if (state != RCC_HSE_OFF) RCC->GCCR |= state;
}

void RCC_HSI_Enable(TypeState state) { enable_bits(RCC->GCCR, RCC_GCCR_HSIEN, state); }

uint8_t RCC_GetBitState(uint32_t flag) {
  uint32_t reg = 0;
  if ((flag >> 5) == 1u) reg = RCC->GCCR;
  return ((reg >> (flag & 31u)) & 1u) != 0 ? 1 : 0;
}

void RCC_CK_SYSConfig(uint32_t source) { modify(RCC->GCFGR, RCC_GCFGR_SCS, source & RCC_GCFGR_SCS); }

uint32_t RCC_GetCK_SYSSource(void) { return RCC->GCFGR & RCC_GCFGR_SCSS; }

void RCC_PLLConfig(uint32_t source, uint32_t multiplier) {
  modify(RCC->GCFGR, RCC_GCFGR_PLLSEL | RCC_GCFGR_PLLMF, source | multiplier);
}

void RCC_PLL_Enable(TypeState state) { enable_bits(RCC->GCCR, RCC_GCCR_PLLEN, state); }

void RCC_AHBConfig(uint32_t divider) { modify(RCC->GCFGR, RCC_GCFGR_AHBPS, divider); }
void RCC_APB1Config(uint32_t divider) { modify(RCC->GCFGR, RCC_GCFGR_APB1PS, divider); }
void RCC_APB2Config(uint32_t divider) { modify(RCC->GCFGR, RCC_GCFGR_APB2PS, divider); }
void RCC_ADCCLKConfig(uint32_t divider) { modify(RCC->GCFGR, RCC_GCFGR_ADCPS, divider); }

void RCC_AHBPeriphClock_Enable(uint32_t peripherals, TypeState state) { enable_bits(RCC->AHBCCR, peripherals, state); }
void RCC_APB1PeriphClock_Enable(uint32_t peripherals, TypeState state) { enable_bits(RCC->APB1CCR, peripherals, state); }
void RCC_APB2PeriphClock_Enable(uint32_t peripherals, TypeState state) { enable_bits(RCC->APB2CCR, peripherals, state); }
