#include "adc.h"

#include "reg_bits.h"

void ADC_Init(ADC_TypeDef* adc, const ADC_InitPara* init) {
  reg_enable_bits(adc->CTLR1, ADC_CTLR1_SM, init->ADC_Mode_Scan);
  uint32_t ctlr2 = adc->CTLR2;
  ctlr2 &= ~(ADC_CTLR2_CTN | ADC_CTLR2_DAL | ADC_CTLR2_ETSRC);
  if (init->ADC_Mode_Continuous != DISABLE) ctlr2 |= ADC_CTLR2_CTN;
  ctlr2 |= init->ADC_Trig_External | init->ADC_Data_Align;
  adc->CTLR2 = ctlr2;
  reg_set_field(adc->RSQ1, 20, 15u, static_cast<uint32_t>(init->ADC_Channel_Number - 1u));
}

void ADC_RegularChannel_Config(ADC_TypeDef* adc, uint8_t channel, uint8_t rank, uint8_t sample_time) {
  if (channel < 10) {
    reg_set_field(adc->SPT2, 3u * channel, 7u, sample_time);
  } else {
    reg_set_field(adc->SPT1, 3u * (channel - 10u), 7u, sample_time);
  }
  if (rank <= 6) {
    reg_set_field(adc->RSQ3, 5u * (rank - 1u), 31u, channel);
  } else if (rank <= 12) {
    reg_set_field(adc->RSQ2, 5u * (rank - 7u), 31u, channel);
  } else {
    reg_set_field(adc->RSQ1, 5u * (rank - 13u), 31u, channel);
  }
}

void ADC_DMA_Enable(ADC_TypeDef* adc, TypeState state) { reg_enable_bits(adc->CTLR2, ADC_CTLR2_DMA, state); }
void ADC_Enable(ADC_TypeDef* adc, TypeState state) { reg_enable_bits(adc->CTLR2, ADC_CTLR2_ADCON, state); }

void ADC_Calibration(ADC_TypeDef* adc) {
  adc->CTLR2 |= ADC_CTLR2_RSTCLB;
  while ((adc->CTLR2 & ADC_CTLR2_RSTCLB) != 0) {
  }
  adc->CTLR2 |= ADC_CTLR2_CLB;
  while ((adc->CTLR2 & ADC_CTLR2_CLB) != 0) {
  }
}

// A software start needs the regular trigger enabled with the software source selected.
void ADC_SoftwareStartConv_Enable(ADC_TypeDef* adc, TypeState state) {
  reg_enable_bits(adc->CTLR2, ADC_CTLR2_ETERC | ADC_CTLR2_SWRCST, state);
}
