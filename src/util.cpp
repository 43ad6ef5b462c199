#include "util.h"

#include <math.h>

void lpf(float *out, float in, float coeff) { *out = (*out) * coeff + (1 - coeff) * in; }

float lpfcalc(float sampleperiod, float filtertime) {
  if (sampleperiod <= 0) return 0;
  if (filtertime <= 0) return 1;
  float ga = expf(-1.0f / ((1.0f / sampleperiod) * filtertime));
  if (ga > 1) ga = 1;
  return ga;
}

float mapf(float x, float in_min, float in_max, float out_min, float out_max) {
  return ((x - in_min) * (out_max - out_min)) / (in_max - in_min) + out_min;
}

void limitf(float *input, const float limit) {
  if (*input > limit) *input = limit;
  if (*input < -limit) *input = -limit;
}
