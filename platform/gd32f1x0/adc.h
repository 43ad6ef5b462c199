// Analog-to-digital converter: register block and the operations the firmware calls.
#pragma once

#include "memory_map.h"
#include "reg.h"
#include "types.h"

struct ADC_TypeDef {
  Reg32 STR;    // 0x00 status: end of conversion, regular start
  Reg32 CTLR1;  // 0x04 control 1: scan mode
  Reg32 CTLR2;  // 0x08 control 2: on, continuous, calibration, DMA, alignment, triggers
  Reg32 SPT1;   // 0x0C sample times of channels 10..17, three bits each
  Reg32 SPT2;   // 0x10 sample times of channels 0..9, three bits each
  Reg32 IOFF1;  // 0x14 inserted channel data offsets
  Reg32 IOFF2;  // 0x18
  Reg32 IOFF3;  // 0x1C
  Reg32 IOFF4;  // 0x20
  Reg32 AWHT;   // 0x24 analog watchdog high threshold
  Reg32 AWLT;   // 0x28 analog watchdog low threshold
  Reg32 RSQ1;   // 0x2C regular sequence: length (bits 23..20), conversions 13..16
  Reg32 RSQ2;   // 0x30 regular sequence: conversions 7..12
  Reg32 RSQ3;   // 0x34 regular sequence: conversions 1..6, five bits each
  Reg32 ISQ;    // 0x38 inserted sequence
  Reg32 IDTR1;  // 0x3C inserted data
  Reg32 IDTR2;  // 0x40
  Reg32 IDTR3;  // 0x44
  Reg32 IDTR4;  // 0x48
  Reg32 RDTR;   // 0x4C regular data
};
#define ADC1 PERIPH(ADC_TypeDef, ADC1_BASE)
#define ADC1_RDTR_ADDRESS (ADC1_BASE + 0x4Cu)

// STR
#define ADC_STR_EOC (1u << 1)
#define ADC_STR_STRC (1u << 4)
// CTLR1
#define ADC_CTLR1_SM (1u << 8)  // scan the whole regular sequence
// CTLR2
#define ADC_CTLR2_ADCON (1u << 0)
#define ADC_CTLR2_CTN (1u << 1)     // continuous conversion
#define ADC_CTLR2_CLB (1u << 2)     // calibrate; cleared when done
#define ADC_CTLR2_RSTCLB (1u << 3)  // reset the calibration; cleared when done
#define ADC_CTLR2_DMA (1u << 8)
#define ADC_CTLR2_DAL (1u << 11)  // left-aligned data
#define ADC_CTLR2_ETSRC (7u << 17)  // regular trigger source; 7 is the software start
#define ADC_CTLR2_ETERC (1u << 20)  // regular trigger enable
#define ADC_CTLR2_SWRCST (1u << 22) // software start of the regular sequence
// RSQ1
#define ADC_RSQ1_RL (15u << 20)

#define ADC_CHANNEL_0 0u
#define ADC_CHANNEL_1 1u
#define ADC_CHANNEL_2 2u
#define ADC_CHANNEL_3 3u
#define ADC_CHANNEL_4 4u
#define ADC_CHANNEL_5 5u
#define ADC_CHANNEL_6 6u
#define ADC_CHANNEL_7 7u

#define ADC_SAMPLETIME_1POINT5 0u
#define ADC_SAMPLETIME_7POINT5 1u
#define ADC_SAMPLETIME_13POINT5 2u
#define ADC_SAMPLETIME_28POINT5 3u
#define ADC_SAMPLETIME_41POINT5 4u
#define ADC_SAMPLETIME_55POINT5 5u
#define ADC_SAMPLETIME_71POINT5 6u
#define ADC_SAMPLETIME_239POINT5 7u

#define ADC_EXTERNAL_TRIGGER_MODE_NONE ADC_CTLR2_ETSRC  // software start
#define ADC_DATAALIGN_RIGHT 0u
#define ADC_DATAALIGN_LEFT ADC_CTLR2_DAL

struct ADC_InitPara {
  TypeState ADC_Mode_Scan;
  TypeState ADC_Mode_Continuous;
  uint32_t ADC_Trig_External;
  uint32_t ADC_Data_Align;
  uint8_t ADC_Channel_Number;  // length of the regular sequence, 1..16
};

void ADC_Init(ADC_TypeDef* adc, const ADC_InitPara* init);
// Puts `channel` at position `rank` (1..16) of the regular sequence with its sample time.
void ADC_RegularChannel_Config(ADC_TypeDef* adc, uint8_t channel, uint8_t rank, uint8_t sample_time);
void ADC_DMA_Enable(ADC_TypeDef* adc, TypeState state);
void ADC_Enable(ADC_TypeDef* adc, TypeState state);
// Resets the calibration, then calibrates, each time until the hardware reports completion.
void ADC_Calibration(ADC_TypeDef* adc);
void ADC_SoftwareStartConv_Enable(ADC_TypeDef* adc, TypeState state);
