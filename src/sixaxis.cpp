#include "sixaxis.h"

float gyro[3];
float accel[3];
float gyrocal[3];
float accelcal[3];

// The sensor is not read yet: calibration leaves the offsets as they are.
void gyro_cal(void) {}
void acc_cal(void) {}
