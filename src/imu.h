// Attitude estimator.
#pragma once

extern float attitude[3];  // degrees: roll, pitch; element 2 unused

void imu_calc(void);
