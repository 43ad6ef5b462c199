// Attitude estimator: the gravity vector turned by the gyro and pulled
// towards the accelerometer, roll and pitch from it.
#pragma once

#include <stdint.h>

extern float attitude[3];  // degrees: roll, pitch; element 2 unused
extern float GEstG[3];     // estimated gravity in the axes of accel, counts
extern uint32_t gptimer;   // microseconds, time of the previous imu_calc

void imu_init(void);
void imu_calc(void);
float atan2approx(float y, float x);  // degrees
float calcmagnitude(const float vector[3]);
void vectorcopy(float *vector1, const float *vector2);  // vector2 into vector1
