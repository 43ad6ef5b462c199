#include "imu.h"

float attitude[3];

// No estimator yet: the attitude stays level.
void imu_calc(void) {}
