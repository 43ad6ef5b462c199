// Battery voltage and three spare inputs, converted over and over by the ADC
// and copied into a buffer by the DMA.
#pragma once

#include <stdint.h>

// Latest results, in sequence order: inputs 7, 5 (battery), 4, 1. The DMA
// writes them while the main thread reads them.
extern volatile uint16_t adcarray[4];

void adc_init(void);
// 1: the battery voltage in volts; 0, 2, 3: that buffer element raw; otherwise 0.
float adc_read(int channel);
