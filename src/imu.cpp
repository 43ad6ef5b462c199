#include "imu.h"

#include <math.h>
#include <stdlib.h>

#include "drv_time.h"
#include "sixaxis.h"
#include "util.h"

#define ACC_1G 2048.0f
#define ACC_MIN 0.7f     // g: below this the accelerometer is not fused
#define ACC_MAX 1.3f     // g: above this neither
#define FILTERTIME 2.0f  // seconds, time constant of the pull towards the accelerometer
#define SMALL_ANGLE_APPROX  // the rotation takes sin d = d and cos d = 1

#define DELTATIME_MIN 1.0f      // microseconds
#define DELTATIME_MAX 20000.0f  // microseconds

float GEstG[3] = {0, 0, ACC_1G};
float normal = ACC_1G;
uint32_t gptimer;
float attitude[3];

// The estimate starts as the weighted mean of 100 accelerometer readings.
void imu_init(void) {
  for (int y = 0; y < 100; y++) {
    sixaxis_read();
    for (int x = 0; x < 3; x++) lpf(&GEstG[x], accel[x], 0.85f);
    delay(1000);
  }
}

float calcmagnitude(const float vector[3]) {
  float accmag = 0;
  for (int axis = 0; axis < 3; axis++) accmag += vector[axis] * vector[axis];
  accmag = sqrtf(accmag);
  return accmag;
}

void vectorcopy(float *vector1, const float *vector2) {
  for (int axis = 0; axis < 3; axis++) vector1[axis] = vector2[axis];
}

void imu_calc(void) {
  float EstG[3];
  vectorcopy(&EstG[0], &GEstG[0]);

  uint32_t time = gettime();
  float deltatime = static_cast<float>(time - gptimer);
  gptimer = time;
  if (deltatime < DELTATIME_MIN) {
    deltatime = DELTATIME_MIN;
  } else if (deltatime > DELTATIME_MAX) {
    deltatime = DELTATIME_MAX;
  }
  deltatime = deltatime * 1e-6f;

  for (int x = 0; x < 3; x++) accel[x] = accel[x] - accelcal[x];

#ifdef SMALL_ANGLE_APPROX
  // Each pair turns the vector in one plane; the second update of a pair
  // uses the component the first one has just changed.
  float deltaGyroAngle = gyro[0] * deltatime;
  EstG[2] = EstG[2] - deltaGyroAngle * EstG[0];
  EstG[0] = EstG[0] + deltaGyroAngle * EstG[2];

  deltaGyroAngle = gyro[1] * deltatime;
  EstG[1] = EstG[1] + deltaGyroAngle * EstG[2];
  EstG[2] = EstG[2] - deltaGyroAngle * EstG[1];

  deltaGyroAngle = gyro[2] * deltatime;
  EstG[0] = EstG[0] - deltaGyroAngle * EstG[1];
  EstG[1] = EstG[1] + deltaGyroAngle * EstG[0];
#else
#error "the estimator is built with the small-angle rotation only"
#endif

  float accmag = calcmagnitude(&accel[0]);
  float scale = accmag / normal;
  for (int x = 0; x < 3; x++) accel[x] = accel[x] / scale;

  if ((accmag > ACC_MIN * ACC_1G) && (accmag < ACC_MAX * ACC_1G)) {
    float filtcoeff = lpfcalc(deltatime, FILTERTIME);
    for (int x = 0; x < 3; x++) lpf(&EstG[x], accel[x], filtcoeff);
  } else if (rand() % 20 == 5) {
    // Now and then the length lost by the small-angle rotation is restored.
    float mag = calcmagnitude(&EstG[0]);
    float magscale = mag / normal;
    for (int x = 0; x < 3; x++) EstG[x] = EstG[x] / magscale;
  }

  vectorcopy(&GEstG[0], &EstG[0]);

  attitude[0] = atan2approx(EstG[0], EstG[2]);
  attitude[1] = atan2approx(EstG[1], EstG[2]);
}

// Maps (x, y) into the first octant (0 <= y < x), counting eighths of a turn in o.
#define OCTANTIFY(_x, _y, _o) \
  do {                        \
    float _t;                 \
    (_o) = 0;                 \
    if ((_y) < 0) {           \
      (_x) = -(_x);           \
      (_y) = -(_y);           \
      (_o) += 4;              \
    }                         \
    if ((_x) <= 0) {          \
      _t = (_x);              \
      (_x) = (_y);            \
      (_y) = -_t;             \
      (_o) += 2;              \
    }                         \
    if ((_x) <= (_y)) {       \
      _t = (_y) - (_x);       \
      (_x) = (_x) + (_y);     \
      (_y) = _t;              \
      (_o) += 1;              \
    }                         \
  } while (0)

// atan(t) ~ (pi/4) t + t (1 - t) (0.2447 + 0.0663 t) on the first octant; error below 0.09 degrees.
float atan2approx(float y, float x) {
  if (x == 0) x = 123e-15f;
  float phi;
  float dphi;
  float t;
  OCTANTIFY(x, y, phi);
  t = (y / x);
  dphi = t * (1.0300982f + t * (-0.17840001f + t * (-0.0663f)));
  phi = phi * 0.785398185f + dphi;
  if (phi > 3.14159274f) phi = phi - 6.28318548f;
  return phi * 57.2957802f;
}
