// Calibration record in the last flash page.
#pragma once

void savecal(void);
