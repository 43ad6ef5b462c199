// Calibration record in the last flash page: the sensor offsets and two
// option words, kept across power cycles.
#pragma once

#include <stdint.h>

extern uint32_t writecount;  // saves made into the page
extern uint32_t options1;
extern uint32_t options2;

void savecal(void);
void loadcal(void);
