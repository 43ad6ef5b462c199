// Reset and clock unit (RCC): register block and the operations the firmware calls.
#pragma once

#include "memory_map.h"
#include "reg.h"
#include "types.h"

struct RCC_TypeDef {
  Reg32 GCCR;     // 0x00 clock control: oscillator enables and ready flags
  Reg32 GCFGR;    // 0x04 clock configuration: source switch, prescalers, PLL
  Reg32 GCIR;     // 0x08 clock interrupts
  Reg32 APB2RCR;  // 0x0C APB2 peripheral reset
  Reg32 APB1RCR;  // 0x10 APB1 peripheral reset
  Reg32 AHBCCR;   // 0x14 AHB peripheral clock enable
  Reg32 APB2CCR;  // 0x18 APB2 peripheral clock enable
  Reg32 APB1CCR;  // 0x1C APB1 peripheral clock enable
  Reg32 BDCR;     // 0x20 backup domain
  Reg32 GCSR;     // 0x24 reset source and internal low-speed oscillator
  Reg32 AHBRCR;   // 0x28 AHB peripheral reset
  Reg32 GCFGR2;   // 0x2C clock configuration 2
  Reg32 GCFGR3;   // 0x30 clock configuration 3
  Reg32 GCCR2;    // 0x34 clock control 2
};
#define RCC PERIPH(RCC_TypeDef, RCC_BASE)

// GCCR
#define RCC_GCCR_HSIEN (1u << 0)
#define RCC_GCCR_HSISTB (1u << 1)
#define RCC_GCCR_HSEEN (1u << 16)
#define RCC_GCCR_HSESTB (1u << 17)
#define RCC_GCCR_HSEBPS (1u << 18)
#define RCC_GCCR_CKMEN (1u << 19)
#define RCC_GCCR_PLLEN (1u << 24)
#define RCC_GCCR_PLLSTB (1u << 25)

// GCFGR
#define RCC_GCFGR_SCS (3u << 0)        // system clock switch
#define RCC_GCFGR_SCS_HSI (0u << 0)
#define RCC_GCFGR_SCS_HSE (1u << 0)
#define RCC_GCFGR_SCS_PLL (2u << 0)
#define RCC_GCFGR_SCSS (3u << 2)       // system clock switch status
#define RCC_GCFGR_SCSS_HSI (0u << 2)
#define RCC_GCFGR_SCSS_HSE (1u << 2)
#define RCC_GCFGR_SCSS_PLL (2u << 2)
#define RCC_GCFGR_AHBPS (15u << 4)
#define RCC_GCFGR_APB1PS (7u << 8)
#define RCC_GCFGR_APB2PS (7u << 11)
#define RCC_GCFGR_ADCPS (3u << 14)
#define RCC_GCFGR_PLLSEL (1u << 16)    // 0: HSI / 2, 1: HSE
#define RCC_GCFGR_PLLPREDV (1u << 17)
#define RCC_GCFGR_PLLMF ((15u << 18) | (1u << 27))

// AHBCCR
#define RCC_AHBPERIPH_DMA1 (1u << 0)
#define RCC_AHBPERIPH_SRAM (1u << 2)
#define RCC_AHBPERIPH_FLITF (1u << 4)
#define RCC_AHBPERIPH_GPIOA (1u << 17)
#define RCC_AHBPERIPH_GPIOB (1u << 18)
#define RCC_AHBPERIPH_GPIOC (1u << 19)
#define RCC_AHBPERIPH_GPIOD (1u << 20)
#define RCC_AHBPERIPH_GPIOF (1u << 22)
// APB2CCR
#define RCC_APB2PERIPH_CFG (1u << 0)
#define RCC_APB2PERIPH_ADC1 (1u << 9)
#define RCC_APB2PERIPH_TIMER1 (1u << 11)
// APB1CCR
#define RCC_APB1PERIPH_TIMER2 (1u << 0)
#define RCC_APB1PERIPH_TIMER3 (1u << 1)
#define RCC_APB1PERIPH_I2C1 (1u << 21)

// Operation arguments.
#define RCC_HSE_OFF 0u
#define RCC_HSE_ON RCC_GCCR_HSEEN
#define RCC_HSE_BYPASS (RCC_GCCR_HSEEN | RCC_GCCR_HSEBPS)

// A flag names its register (bits 7..5: 1 = GCCR) and its bit number (bits 4..0).
#define RCC_FLAG_HSISTB 0x21u
#define RCC_FLAG_HSESTB 0x31u
#define RCC_FLAG_PLLSTB 0x39u

#define RCC_SYSCLKSOURCE_HSI RCC_GCFGR_SCS_HSI
#define RCC_SYSCLKSOURCE_HSE RCC_GCFGR_SCS_HSE
#define RCC_SYSCLKSOURCE_PLLCLK RCC_GCFGR_SCS_PLL

#define RCC_PLLSOURCE_HSI_DIV2 0u
#define RCC_PLLSOURCE_HSE RCC_GCFGR_PLLSEL
// PLL multiplier field: factor n is written as n - 2; factors above 16 use bit 27.
#define RCC_PLLMUL(n) (((((n) - 2u) & 15u) << 18) | ((((n) - 2u) >> 4) << 27))
#define RCC_PLLMUL_2 RCC_PLLMUL(2u)
#define RCC_PLLMUL_6 RCC_PLLMUL(6u)
#define RCC_PLLMUL_12 RCC_PLLMUL(12u)

#define RCC_SYSCLK_DIV1 (0u << 4)
#define RCC_SYSCLK_DIV2 (8u << 4)
#define RCC_APB1AHB_DIV1 (0u << 8)
#define RCC_APB1AHB_DIV2 (4u << 8)
#define RCC_APB2AHB_DIV1 (0u << 11)
#define RCC_APB2AHB_DIV2 (4u << 11)
#define RCC_ADCCLK_APB2_DIV2 (0u << 14)
#define RCC_ADCCLK_APB2_DIV4 (1u << 14)
#define RCC_ADCCLK_APB2_DIV6 (2u << 14)
#define RCC_ADCCLK_APB2_DIV8 (3u << 14)

void RCC_DeInit(void);
void RCC_HSEConfig(uint32_t state);
void RCC_HSI_Enable(TypeState state);
uint8_t RCC_GetBitState(uint32_t flag);
void RCC_CK_SYSConfig(uint32_t source);
uint32_t RCC_GetCK_SYSSource(void);
void RCC_PLLConfig(uint32_t source, uint32_t multiplier);
void RCC_PLL_Enable(TypeState state);
void RCC_AHBConfig(uint32_t divider);
void RCC_APB1Config(uint32_t divider);
void RCC_APB2Config(uint32_t divider);
void RCC_ADCCLKConfig(uint32_t divider);
void RCC_AHBPeriphClock_Enable(uint32_t peripherals, TypeState state);
void RCC_APB1PeriphClock_Enable(uint32_t peripherals, TypeState state);
void RCC_APB2PeriphClock_Enable(uint32_t peripherals, TypeState state);

// Clock frequencies in Hz, worked out from the clock configuration registers.
struct RCC_ClocksPara {
  uint32_t CK_SYS_Frequency;
  uint32_t AHB_Frequency;
  uint32_t APB1_Frequency;
  uint32_t APB2_Frequency;
  uint32_t ADCCLK_Frequency;
};
void RCC_GetClocksFreq(RCC_ClocksPara* clocks);
