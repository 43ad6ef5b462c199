#include "timer.h"

namespace {
bool is_advanced(const TIMER_TypeDef* timer) { return timer == TIMER1; }

Reg32& compare_register(TIMER_TypeDef* timer, uint32_t channel) {
  switch (channel) {
    case 1:
      return timer->CHCC1;
    case 2:
      return timer->CHCC2;
    case 3:
      return timer->CHCC3;
    default:
      return timer->CHCC4;
  }
}

// Channels 1 and 2 share CHCTLR1, channels 3 and 4 CHCTLR2; the even channel sits 8 bits up.
Reg32& mode_register(TIMER_TypeDef* timer, uint32_t channel) { return channel <= 2 ? timer->CHCTLR1 : timer->CHCTLR2; }
uint32_t mode_shift(uint32_t channel) { return (channel % 2 == 0) ? 8u : 0u; }
uint32_t enable_shift(uint32_t channel) { return 4u * (channel - 1u); }

// The channel is switched off while its mode changes, then set up in one
// write per register, the compare value last before it is switched on again.
void oc_init(TIMER_TypeDef* timer, uint32_t channel, const TIMER_OCInitPara* init) {
  const uint32_t es = enable_shift(channel);
  timer->CHE &= ~(TIMER_CHE_CH1E << es);

  uint32_t che = timer->CHE;
  uint32_t ctlr2 = timer->CTLR2;
  Reg32& mode_reg = mode_register(timer, channel);
  uint32_t mode = mode_reg;

  const uint32_t ms = mode_shift(channel);
  mode &= ~((TIMER_CHCTLR_CH1OM | TIMER_CHCTLR_CH1SC) << ms);
  mode |= static_cast<uint32_t>(init->TIMER_OCMode) << ms;

  che &= ~(TIMER_CHE_CH1P << es);
  che |= static_cast<uint32_t>(init->TIMER_OCPolarity) << es;
  che |= static_cast<uint32_t>(init->TIMER_OutputState) << es;

  if (is_advanced(timer)) {
    // Channel 4 has no complementary output.
    if (channel < 4) {
      che &= ~((TIMER_CHE_CH1NP | TIMER_CHE_CH1NE) << es);
      che |= static_cast<uint32_t>(init->TIMER_OCNPolarity) << es;
      che |= static_cast<uint32_t>(init->TIMER_OutputNState) << es;
    }
    const uint32_t is = 2u * (channel - 1u);
    ctlr2 &= ~((TIMER_CTLR2_ISO1 | (channel < 4 ? TIMER_CTLR2_ISO1N : 0u)) << is);
    ctlr2 |= static_cast<uint32_t>(init->TIMER_OCIdleState) << is;
    if (channel < 4) ctlr2 |= static_cast<uint32_t>(init->TIMER_OCNIdleState) << is;
    timer->CTLR2 = ctlr2;
  }

  mode_reg = mode;
  compare_register(timer, channel) = init->TIMER_Pulse;
  timer->CHE = che;
}

void oc_preload(TIMER_TypeDef* timer, uint32_t channel, uint16_t preload) {
  Reg32& mode_reg = mode_register(timer, channel);
  const uint32_t ms = mode_shift(channel);
  uint32_t mode = mode_reg;
  mode &= ~(TIMER_CHCTLR_CH1OSE << ms);
  mode |= static_cast<uint32_t>(preload & TIMER_OC_PRELOAD_ENABLE) << ms;
  mode_reg = mode;
}
}  // namespace

void TIMER_BaseInit(TIMER_TypeDef* timer, const TIMER_BaseInitPara* init) {
  uint32_t ctlr1 = timer->CTLR1;
  ctlr1 &= ~(TIMER_CTLR1_DIR | TIMER_CTLR1_CAM | TIMER_CTLR1_CDIV);
  ctlr1 |= init->TIMER_CounterMode & (TIMER_CTLR1_DIR | TIMER_CTLR1_CAM);
  ctlr1 |= init->TIMER_ClockDivision & TIMER_CTLR1_CDIV;
  timer->CTLR1 = ctlr1;
  timer->CARL = init->TIMER_Period;
  timer->PSC = init->TIMER_Prescaler;
  if (is_advanced(timer)) timer->CREP = init->TIMER_RepetitionCounter;
  // The prescaler (and repetition counter) load only at an update event: make one now.
  timer->EVG = TIMER_EVG_UPG;
}

void TIMER_OC1_Init(TIMER_TypeDef* timer, const TIMER_OCInitPara* init) { oc_init(timer, 1, init); }
void TIMER_OC2_Init(TIMER_TypeDef* timer, const TIMER_OCInitPara* init) { oc_init(timer, 2, init); }
void TIMER_OC3_Init(TIMER_TypeDef* timer, const TIMER_OCInitPara* init) { oc_init(timer, 3, init); }
void TIMER_OC4_Init(TIMER_TypeDef* timer, const TIMER_OCInitPara* init) { oc_init(timer, 4, init); }

void TIMER_OC1PreloadConfig(TIMER_TypeDef* timer, uint16_t preload) { oc_preload(timer, 1, preload); }
void TIMER_OC2PreloadConfig(TIMER_TypeDef* timer, uint16_t preload) { oc_preload(timer, 2, preload); }
void TIMER_OC3PreloadConfig(TIMER_TypeDef* timer, uint16_t preload) { oc_preload(timer, 3, preload); }
void TIMER_OC4PreloadConfig(TIMER_TypeDef* timer, uint16_t preload) { oc_preload(timer, 4, preload); }

void TIMER_CARLPreloadConfig(TIMER_TypeDef* timer, TypeState state) {
  if (state != DISABLE) {
    timer->CTLR1 |= TIMER_CTLR1_ARSE;
  } else {
    timer->CTLR1 &= ~TIMER_CTLR1_ARSE;
  }
}

void TIMER_CtrlPWMOutputs(TIMER_TypeDef* timer, TypeState state) {
  if (state != DISABLE) {
    timer->BKDT |= TIMER_BKDT_POE;
  } else {
    timer->BKDT &= ~TIMER_BKDT_POE;
  }
}

void TIMER_Enable(TIMER_TypeDef* timer, TypeState state) {
  if (state != DISABLE) {
    timer->CTLR1 |= TIMER_CTLR1_CNTE;
  } else {
    timer->CTLR1 &= ~TIMER_CTLR1_CNTE;
  }
}
