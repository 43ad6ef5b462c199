#include "sixaxis.h"

#include <math.h>
#include <stdint.h>

#include "drv_i2c.h"
#include "drv_time.h"
#include "filter.h"
#include "flash.h"
#include "led.h"
#include "util.h"

float gyro[3];
float accel[3];
float gyrocal[3];
float accelcal[3];

// The accelerometer of the last good burst as it was read: the estimator
// rewrites accel in place (offset taken off, scaled to 1 g).
static float accelread[3];

// Sensor registers.
#define SIXAXIS_CONFIG 0x1A        // digital low-pass setting
#define SIXAXIS_GYRO_CONFIG 0x1B   // gyro full scale
#define SIXAXIS_ACCEL_CONFIG 0x1C  // accelerometer full scale
#define SIXAXIS_ACCEL_CONFIG2 0x1D
#define SIXAXIS_ACCEL_XOUT_H 0x3B  // start of the 14-byte burst
#define SIXAXIS_GYRO_XOUT_H 0x43   // start of the 6 gyro bytes
#define SIXAXIS_PWR_MGMT_1 0x6B
#define SIXAXIS_WHO_AM_I 0x75

#define GYRO_COUNTS_TO_DPS 0.06103515625f  // 2000 / 32768, full scale +-2000 deg/s
#define DEGREES_TO_RADIANS 0.0174532924f
#define GYRO_CAL_GIVE_UP 15000000u          // microseconds
#define GYRO_CAL_PACE 1000u                 // microseconds per iteration

// A big-endian register pair as a signed 16-bit value.
static int sixteenbit(int high, int low) {
  int value = high * 256 + low;
  if (value > 32767) value -= 65536;
  return value;
}

void sixaxis_init(void) {
  i2c_writereg(SIXAXIS_PWR_MGMT_1, 0x80);  // reset
  delay(40000);
  i2c_writereg(SIXAXIS_PWR_MGMT_1, 0x01);  // awake, clock source 1
  int newboard = !(0x68 == i2c_readreg(SIXAXIS_WHO_AM_I));
  i2c_writereg(SIXAXIS_GYRO_CONFIG, 0x18);   // +-2000 deg/s
  i2c_writereg(SIXAXIS_ACCEL_CONFIG, 0x18);  // +-16 g, 2048 counts per g
  if (newboard) i2c_writereg(SIXAXIS_ACCEL_CONFIG2, 5);
  i2c_writereg(SIXAXIS_CONFIG, 3);  // low-pass setting 3
}

int sixaxis_check(void) {
  int id = i2c_readreg(SIXAXIS_WHO_AM_I);
  return (0x78 == id || 0x68 == id || 0x7D == id);
}

void sixaxis_read(void) {
  int data[16];
  float gyronew[3];

  // A failed burst is read once more. When that one fails too, its bytes are
  // only what the I2C controller's data register last held (after a refused
  // address, one byte fourteen times: some 700 deg/s on every axis and -6 g),
  // so the pass keeps the last good reading: a burst of refused transactions
  // in flight would otherwise drive the rate loop into its limits for as long
  // as it lasts and tumble the craft. The gyro is as that reading left it; the
  // accelerometer comes back as it was read, so the estimator takes the
  // offset off it once, not again. The count in liberror is unchanged.
  // Two reads of the bus, not one expression twice.
  if (i2c_readdata(SIXAXIS_ACCEL_XOUT_H, data, 14) && i2c_readdata(SIXAXIS_ACCEL_XOUT_H, data, 14)) {  // NOLINT(misc-redundant-expression)
    for (int i = 0; i < 3; i++) accel[i] = accelread[i];
    return;
  }

  // Negated as an integer, so -32768 becomes +32768.0.
  accel[0] = static_cast<float>(-sixteenbit(data[2], data[3]));
  accel[1] = static_cast<float>(sixteenbit(data[0], data[1]));
  accel[2] = static_cast<float>(sixteenbit(data[4], data[5]));
  for (int i = 0; i < 3; i++) accelread[i] = accel[i];

  // Sensor order Y, X, Z, as gyrocal and the filters are indexed.
  gyronew[0] = static_cast<float>(sixteenbit(data[10], data[11]));
  gyronew[1] = static_cast<float>(sixteenbit(data[8], data[9]));
  gyronew[2] = static_cast<float>(sixteenbit(data[12], data[13]));

  for (int i = 0; i < 3; i++) {
    gyronew[i] = gyronew[i] - gyrocal[i];
    gyronew[i] = gyronew[i] * GYRO_COUNTS_TO_DPS;
    gyronew[i] = gyronew[i] * DEGREES_TO_RADIANS;
    gyro[i] = lpffilter(gyronew[i], i);
  }

  // Into board axes: roll from sensor X, pitch from sensor Y, yaw from Z, all negated.
  float filtered_y = gyro[0];
  gyro[0] = -gyro[1];
  gyro[1] = -filtered_y;
  gyro[2] = -gyro[2];
}

// Waits for 2 s of stillness while the offsets follow the raw gyro reading;
// gives up after 15 s and falls back to the stored offsets.
void gyro_cal(void) {
  int data[6];
  float limit[3];
  // cppcheck-suppress shadowVariable ; the raw reading is named after the global it must leave alone
  float gyro[3];  // raw counts, sensor order Y, X, Z
  uint32_t time = gettime();
  uint32_t timestart = time;
  uint32_t timemax = time;
  uint32_t lastlooptime = time;

  for (int i = 0; i < 3; i++) limit[i] = gyrocal[i];

  while (time - timestart < CAL_TIME && time - timemax < GYRO_CAL_GIVE_UP) {
    uint32_t looptime = time - lastlooptime;
    lastlooptime = time;
    if (looptime == 0) looptime = 1;

    i2c_readdata(SIXAXIS_GYRO_XOUT_H, data, 6);
    gyro[1] = static_cast<float>(sixteenbit(data[0], data[1]));
    gyro[0] = static_cast<float>(sixteenbit(data[2], data[3]));
    gyro[2] = static_cast<float>(sixteenbit(data[4], data[5]));

    // The two LEDs swap every 100 ms, in phase with the stillness window.
    if ((time - timestart) % 200000 > 100000) {
      ledon(5);
      ledoff(10);
    } else {
      ledon(10);
      ledoff(5);
    }

    for (int i = 0; i < 3; i++) {
      if (gyro[i] > limit[i]) limit[i] += 0.1f;
      if (gyro[i] < limit[i]) limit[i] -= 0.1f;
      limitf(&limit[i], 800);
      if (fabsf(gyro[i]) > fabsf(limit[i]) + 100) {
        timestart = gettime();  // moving: the stillness window starts again
      } else {
        lpf(&gyrocal[i], gyro[i], lpfcalc(static_cast<float>(looptime), 0.5e6f));
      }
    }

    while ((gettime() - time) < GYRO_CAL_PACE) delay(10);
    time = gettime();
  }

  if (time - timestart < CAL_TIME) {
    for (int i = 0; i < 3; i++) gyrocal[i] = 0;
    loadcal();
  }
}

// The level craft's reading becomes the accelerometer zero, keeping 1 g on the vertical axis.
void acc_cal(void) {
  accelcal[2] = 2048;
  for (int y = 0; y < 500; y++) {
    sixaxis_read();
    for (int x = 0; x < 3; x++) lpf(&accelcal[x], accel[x], 0.92f);
    delay(1000);
    gettime();  // keeps the time base current
  }
  accelcal[2] = accelcal[2] - 2048;
  for (int x = 0; x < 3; x++) limitf(&accelcal[x], 500);
}
