#include "rcc.h"

#include "reg_bits.h"

// Back to the reset clock tree: HSI on and selected, PLL and HSE off, dividers 1.
void RCC_DeInit(void) {
  RCC->GCCR |= RCC_GCCR_HSIEN;
  reg_modify(RCC->GCFGR, RCC_GCFGR_SCS | RCC_GCFGR_AHBPS | RCC_GCFGR_APB1PS | RCC_GCFGR_APB2PS | RCC_GCFGR_ADCPS, 0);
  RCC->GCCR &= ~(RCC_GCCR_HSEEN | RCC_GCCR_CKMEN | RCC_GCCR_PLLEN);
  RCC->GCCR &= ~RCC_GCCR_HSEBPS;
  reg_modify(RCC->GCFGR, RCC_GCFGR_PLLSEL | RCC_GCFGR_PLLPREDV | RCC_GCFGR_PLLMF, 0);
  RCC->GCIR = 0;
}

void RCC_HSEConfig(uint32_t state) {
  // The bypass bit may only change while the oscillator is off.
  RCC->GCCR &= ~RCC_GCCR_HSEEN;
  RCC->GCCR &= ~RCC_GCCR_HSEBPS;
  if (state != RCC_HSE_OFF) RCC->GCCR |= state;
}

void RCC_HSI_Enable(TypeState state) { reg_enable_bits(RCC->GCCR, RCC_GCCR_HSIEN, state); }

uint8_t RCC_GetBitState(uint32_t flag) {
  uint32_t reg = 0;
  if ((flag >> 5) == 1u) reg = RCC->GCCR;
  return ((reg >> (flag & 31u)) & 1u) != 0 ? 1 : 0;
}

void RCC_CK_SYSConfig(uint32_t source) { reg_modify(RCC->GCFGR, RCC_GCFGR_SCS, source & RCC_GCFGR_SCS); }

uint32_t RCC_GetCK_SYSSource(void) { return RCC->GCFGR & RCC_GCFGR_SCSS; }

void RCC_PLLConfig(uint32_t source, uint32_t multiplier) {
  reg_modify(RCC->GCFGR, RCC_GCFGR_PLLSEL | RCC_GCFGR_PLLMF, source | multiplier);
}

void RCC_PLL_Enable(TypeState state) { reg_enable_bits(RCC->GCCR, RCC_GCCR_PLLEN, state); }

void RCC_AHBConfig(uint32_t divider) { reg_modify(RCC->GCFGR, RCC_GCFGR_AHBPS, divider); }
void RCC_APB1Config(uint32_t divider) { reg_modify(RCC->GCFGR, RCC_GCFGR_APB1PS, divider); }
void RCC_APB2Config(uint32_t divider) { reg_modify(RCC->GCFGR, RCC_GCFGR_APB2PS, divider); }
void RCC_ADCCLKConfig(uint32_t divider) { reg_modify(RCC->GCFGR, RCC_GCFGR_ADCPS, divider); }

void RCC_AHBPeriphClock_Enable(uint32_t peripherals, TypeState state) { reg_enable_bits(RCC->AHBCCR, peripherals, state); }
void RCC_APB1PeriphClock_Enable(uint32_t peripherals, TypeState state) { reg_enable_bits(RCC->APB1CCR, peripherals, state); }
void RCC_APB2PeriphClock_Enable(uint32_t peripherals, TypeState state) { reg_enable_bits(RCC->APB2CCR, peripherals, state); }

namespace {
// The internal oscillator; the board has no crystal, a HSE would be the same 8 MHz.
constexpr uint32_t kHsiHz = 8000000u;
constexpr uint32_t kHseHz = 8000000u;

uint32_t pll_frequency(uint32_t cfg) {
  uint32_t factor = (((cfg >> 18) & 15u) | (((cfg >> 27) & 1u) << 4)) + 2u;
  uint32_t input = kHsiHz / 2u;
  if ((cfg & RCC_GCFGR_PLLSEL) != 0) input = (cfg & RCC_GCFGR_PLLPREDV) != 0 ? kHseHz / 2u : kHseHz;
  return input * factor;
}

// AHB prescaler field: 0xxx divides by 1, 1000..1111 by 2, 4, 8, 16, 64, 128, 256, 512.
uint32_t ahb_shift(uint32_t field) {
  static const uint8_t shifts[8] = {1, 2, 3, 4, 6, 7, 8, 9};
  return (field & 8u) != 0 ? shifts[field & 7u] : 0u;
}

// APB prescaler fields: 0xx divides by 1, 100..111 by 2, 4, 8, 16.
uint32_t apb_shift(uint32_t field) { return (field & 4u) != 0 ? (field & 3u) + 1u : 0u; }
}  // namespace

void RCC_GetClocksFreq(RCC_ClocksPara* clocks) {
  uint32_t cfg = RCC->GCFGR;
  uint32_t sys = kHsiHz;
  switch (cfg & RCC_GCFGR_SCSS) {
    case RCC_GCFGR_SCSS_HSE: sys = kHseHz; break;
    case RCC_GCFGR_SCSS_PLL: sys = pll_frequency(cfg); break;
    default: break;
  }
  clocks->CK_SYS_Frequency = sys;
  clocks->AHB_Frequency = sys >> ahb_shift((cfg & RCC_GCFGR_AHBPS) >> 4);
  clocks->APB1_Frequency = clocks->AHB_Frequency >> apb_shift((cfg & RCC_GCFGR_APB1PS) >> 8);
  clocks->APB2_Frequency = clocks->AHB_Frequency >> apb_shift((cfg & RCC_GCFGR_APB2PS) >> 11);
  static const uint8_t adc_dividers[4] = {2, 4, 6, 8};
  clocks->ADCCLK_Frequency = clocks->APB2_Frequency / adc_dividers[(cfg & RCC_GCFGR_ADCPS) >> 14];
}
