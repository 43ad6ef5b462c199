// Motion sensor: set-up, identity, reading, and the sensor calibration.
#pragma once

extern float gyro[3];      // rad/s, board axes: roll, pitch, yaw
extern float accel[3];     // counts, 2048 per g, board axes
extern float gyrocal[3];   // gyro offsets in counts, sensor order Y, X, Z
extern float accelcal[3];  // accelerometer offsets in counts, board axes

#define CAL_TIME 2e6  // microseconds of stillness the gyro calibration needs

void sixaxis_init(void);
int sixaxis_check(void);  // 1 when the identity register holds an accepted value
void sixaxis_read(void);

void gyro_cal(void);
void acc_cal(void);
