// Timers TIMER1 (advanced), TIMER2 and TIMER3 (general purpose): register
// block, the register fields the motor PWM uses, and the operations the
// firmware calls.
#pragma once

#include "memory_map.h"
#include "reg.h"
#include "types.h"

struct TIMER_TypeDef {
  Reg32 CTLR1;    // 0x00 control 1: enable, direction, counting mode, auto-reload preload, clock division
  Reg32 CTLR2;    // 0x04 control 2: master mode, output idle states (TIMER1)
  Reg32 SMC;      // 0x08 slave mode control
  Reg32 DIE;      // 0x0C DMA and interrupt enables
  Reg32 STR;      // 0x10 status flags (written 0 to clear)
  Reg32 EVG;      // 0x14 software event generation (write only)
  Reg32 CHCTLR1;  // 0x18 channel 1 and 2 mode
  Reg32 CHCTLR2;  // 0x1C channel 3 and 4 mode
  Reg32 CHE;      // 0x20 channel output enables and polarities
  Reg32 CNT;      // 0x24 counter
  Reg32 PSC;      // 0x28 prescaler (takes effect at the next update event)
  Reg32 CARL;     // 0x2C counter auto-reload value
  Reg32 CREP;     // 0x30 repetition counter (TIMER1 only)
  Reg32 CHCC1;    // 0x34 channel 1 compare value
  Reg32 CHCC2;    // 0x38 channel 2 compare value
  Reg32 CHCC3;    // 0x3C channel 3 compare value
  Reg32 CHCC4;    // 0x40 channel 4 compare value
  Reg32 BKDT;     // 0x44 break and dead time, main output enable (TIMER1 only)
  Reg32 DCTLR;    // 0x48 DMA control
  Reg32 DTRSF;    // 0x4C DMA transfer buffer
};
#define TIMER1 PERIPH(TIMER_TypeDef, TIMER1_BASE)
#define TIMER2 PERIPH(TIMER_TypeDef, TIMER2_BASE)
#define TIMER3 PERIPH(TIMER_TypeDef, TIMER3_BASE)

// CTLR1
#define TIMER_CTLR1_CNTE (1u << 0)     // counter enable
#define TIMER_CTLR1_UPDIS (1u << 1)    // update events disabled
#define TIMER_CTLR1_UPS (1u << 2)      // update flag only from counter overflow or underflow
#define TIMER_CTLR1_SPM (1u << 3)      // single pulse mode
#define TIMER_CTLR1_DIR (1u << 4)      // counting down (read only in centre-aligned modes)
#define TIMER_CTLR1_CAM (3u << 5)      // centre-aligned mode
#define TIMER_CTLR1_ARSE (1u << 7)     // auto-reload shadow (preload) enable
#define TIMER_CTLR1_CDIV (3u << 8)     // clock division for the dead time and the input filters

// CTLR2: output idle states of TIMER1, two bits per channel from bit 8
#define TIMER_CTLR2_ISO1 (1u << 8)
#define TIMER_CTLR2_ISO1N (1u << 9)

// STR
#define TIMER_STR_UPIF (1u << 0)  // update event happened

// EVG
#define TIMER_EVG_UPG (1u << 0)  // generate an update event

// CHCTLR1/CHCTLR2, channel 1 (3) in bits 0..7, channel 2 (4) in bits 8..15
#define TIMER_CHCTLR_CH1SC (3u << 0)   // channel direction: 0 output
#define TIMER_CHCTLR_CH1OFE (1u << 2)  // compare fast enable
#define TIMER_CHCTLR_CH1OSE (1u << 3)  // compare shadow (preload) enable
#define TIMER_CHCTLR_CH1OM (7u << 4)   // compare output mode
#define TIMER_CHCTLR_CH1OCE (1u << 7)  // compare clear enable

// CHE, four bits per channel
#define TIMER_CHE_CH1E (1u << 0)    // output enable
#define TIMER_CHE_CH1P (1u << 1)    // output active low
#define TIMER_CHE_CH1NE (1u << 2)   // complementary output enable (TIMER1)
#define TIMER_CHE_CH1NP (1u << 3)   // complementary output active low

// BKDT
#define TIMER_BKDT_POE (1u << 15)  // main output enable of TIMER1

// Time-base settings.
#define TIMER_COUNTER_UP 0x0000u
#define TIMER_COUNTER_DOWN 0x0010u
#define TIMER_COUNTER_CENTER_ALIGNED1 0x0020u
#define TIMER_COUNTER_CENTER_ALIGNED2 0x0040u
#define TIMER_COUNTER_CENTER_ALIGNED3 0x0060u
#define TIMER_CDIV_DIV1 0x0000u
#define TIMER_CDIV_DIV2 0x0100u
#define TIMER_CDIV_DIV4 0x0200u

struct TIMER_BaseInitPara {
  uint16_t TIMER_Prescaler;          // counter clock = timer clock / (prescaler + 1)
  uint16_t TIMER_CounterMode;        // TIMER_COUNTER_*
  uint32_t TIMER_Period;             // auto-reload value
  uint16_t TIMER_ClockDivision;      // TIMER_CDIV_*
  uint8_t TIMER_RepetitionCounter;   // TIMER1 only
};

// Output-compare settings, written for channel 1; the operations shift them to the channel.
#define TIMER_OC_MODE_TIMING 0x0000u
#define TIMER_OC_MODE_ACTIVE 0x0010u
#define TIMER_OC_MODE_INACTIVE 0x0020u
#define TIMER_OC_MODE_TOGGLE 0x0030u
#define TIMER_OC_MODE_FORCE_INACTIVE 0x0040u
#define TIMER_OC_MODE_FORCE_ACTIVE 0x0050u
#define TIMER_OC_MODE_PWM1 0x0060u
#define TIMER_OC_MODE_PWM2 0x0070u
#define TIMER_OUTPUT_STATE_DISABLE 0x0000u
#define TIMER_OUTPUT_STATE_ENABLE 0x0001u
#define TIMER_OUTPUTN_STATE_DISABLE 0x0000u
#define TIMER_OUTPUTN_STATE_ENABLE 0x0004u
#define TIMER_OC_POLARITY_HIGH 0x0000u
#define TIMER_OC_POLARITY_LOW 0x0002u
#define TIMER_OCN_POLARITY_HIGH 0x0000u
#define TIMER_OCN_POLARITY_LOW 0x0008u
#define TIMER_OC_IDLE_STATE_RESET 0x0000u
#define TIMER_OC_IDLE_STATE_SET 0x0100u
#define TIMER_OCN_IDLE_STATE_RESET 0x0000u
#define TIMER_OCN_IDLE_STATE_SET 0x0200u

struct TIMER_OCInitPara {
  uint16_t TIMER_OCMode;        // TIMER_OC_MODE_*
  uint16_t TIMER_OutputState;   // TIMER_OUTPUT_STATE_*
  uint16_t TIMER_OutputNState;  // TIMER_OUTPUTN_STATE_* (TIMER1)
  uint32_t TIMER_Pulse;         // compare value
  uint16_t TIMER_OCPolarity;    // TIMER_OC_POLARITY_*
  uint16_t TIMER_OCNPolarity;   // TIMER_OCN_POLARITY_* (TIMER1)
  uint16_t TIMER_OCIdleState;   // TIMER_OC_IDLE_STATE_* (TIMER1)
  uint16_t TIMER_OCNIdleState;  // TIMER_OCN_IDLE_STATE_* (TIMER1)
};

#define TIMER_OC_PRELOAD_DISABLE 0x0000u
#define TIMER_OC_PRELOAD_ENABLE 0x0008u

void TIMER_BaseInit(TIMER_TypeDef* timer, const TIMER_BaseInitPara* init);
void TIMER_OC1_Init(TIMER_TypeDef* timer, const TIMER_OCInitPara* init);
void TIMER_OC2_Init(TIMER_TypeDef* timer, const TIMER_OCInitPara* init);
void TIMER_OC3_Init(TIMER_TypeDef* timer, const TIMER_OCInitPara* init);
void TIMER_OC4_Init(TIMER_TypeDef* timer, const TIMER_OCInitPara* init);
void TIMER_OC1PreloadConfig(TIMER_TypeDef* timer, uint16_t preload);
void TIMER_OC2PreloadConfig(TIMER_TypeDef* timer, uint16_t preload);
void TIMER_OC3PreloadConfig(TIMER_TypeDef* timer, uint16_t preload);
void TIMER_OC4PreloadConfig(TIMER_TypeDef* timer, uint16_t preload);
void TIMER_CARLPreloadConfig(TIMER_TypeDef* timer, TypeState state);
// Main output enable; only TIMER1 has one (on the others the register is reserved).
void TIMER_CtrlPWMOutputs(TIMER_TypeDef* timer, TypeState state);
void TIMER_Enable(TIMER_TypeDef* timer, TypeState state);
