#include "drv_adc.h"

#include "adc.h"
#include "dma.h"
#include "rcc.h"
#include "reg.h"
#include "util.h"

volatile uint16_t adcarray[4];

// Battery calibration points: raw reading and the voltage it stands for.
#define ADC_BATT_RAW_LOW 2727.0f
#define ADC_BATT_RAW_HIGH 3050.0f
#define ADC_BATT_VOLTS_LOW 3.77f
#define ADC_BATT_VOLTS_HIGH 4.22f

void adc_init(void) {
  RCC_APB2PeriphClock_Enable(RCC_APB2PERIPH_ADC1, ENABLE);
  RCC_ADCCLKConfig(RCC_ADCCLK_APB2_DIV6);  // 8 MHz
  RCC_AHBPeriphClock_Enable(RCC_AHBPERIPH_DMA1, ENABLE);

  // Channel 1 serves the ADC: each result into the next element, round and round.
  DMA_InitPara DMA_InitStructure;
  DMA_InitStructure.DMA_PeripheralBaseAddr = ADC1_RDTR_ADDRESS;
  DMA_InitStructure.DMA_MemoryBaseAddr = memory_bus_address(adcarray, sizeof adcarray);
  DMA_InitStructure.DMA_DIR = DMA_DIR_PERIPHERALSRC;
  DMA_InitStructure.DMA_BufferSize = 4;
  DMA_InitStructure.DMA_PeripheralInc = DMA_PERIPHERALINC_DISABLE;
  DMA_InitStructure.DMA_MemoryInc = DMA_MEMORYINC_ENABLE;
  DMA_InitStructure.DMA_PeripheralDataSize = DMA_PERIPHERALDATASIZE_HALFWORD;
  DMA_InitStructure.DMA_MemoryDataSize = DMA_MEMORYDATASIZE_HALFWORD;
  DMA_InitStructure.DMA_Mode = DMA_MODE_CIRCULAR;
  DMA_InitStructure.DMA_Priority = DMA_PRIORITY_HIGH;
  DMA_InitStructure.DMA_MTOM = DMA_MEMTOMEM_DISABLE;
  DMA_Init(DMA1_CHANNEL1, &DMA_InitStructure);
  DMA_Enable(DMA1_CHANNEL1, ENABLE);

  ADC_InitPara ADC_InitStructure;
  ADC_InitStructure.ADC_Mode_Scan = ENABLE;
  ADC_InitStructure.ADC_Mode_Continuous = ENABLE;
  ADC_InitStructure.ADC_Trig_External = ADC_EXTERNAL_TRIGGER_MODE_NONE;
  ADC_InitStructure.ADC_Data_Align = ADC_DATAALIGN_RIGHT;
  ADC_InitStructure.ADC_Channel_Number = 4;
  ADC_Init(ADC1, &ADC_InitStructure);

  ADC_RegularChannel_Config(ADC1, ADC_CHANNEL_7, 1, ADC_SAMPLETIME_239POINT5);
  ADC_RegularChannel_Config(ADC1, ADC_CHANNEL_5, 2, ADC_SAMPLETIME_239POINT5);
  ADC_RegularChannel_Config(ADC1, ADC_CHANNEL_4, 3, ADC_SAMPLETIME_239POINT5);
  ADC_RegularChannel_Config(ADC1, ADC_CHANNEL_1, 4, ADC_SAMPLETIME_239POINT5);

  ADC_DMA_Enable(ADC1, ENABLE);
  ADC_Enable(ADC1, ENABLE);
  ADC_Calibration(ADC1);
  ADC_SoftwareStartConv_Enable(ADC1, ENABLE);
}

float adc_read(int channel) {
  switch (channel) {
    case 0:
      return static_cast<float>(adcarray[0]);
    case 1:
      return mapf(static_cast<float>(adcarray[1]), ADC_BATT_RAW_LOW, ADC_BATT_RAW_HIGH, ADC_BATT_VOLTS_LOW,
                  ADC_BATT_VOLTS_HIGH);
    case 2:
      return static_cast<float>(adcarray[2]);
    case 3:
      return static_cast<float>(adcarray[3]);
    default:
      return 0.0f;
  }
}
