// Numeric helpers: one-pole low-pass step, its coefficient, range map, clamp.
#pragma once

float lpfcalc(float sampleperiod, float filtertime);

// The three small ones are defined here, so that every caller has them in
// line: a call with constant arguments then leaves out what the constants
// make exact (1 - coeff of a constant coefficient, x - 0, a product by 1, a
// quotient by 1), which gives the same bits, and the hot path calls them
// some twenty times a pass.
inline void lpf(float *out, float in, float coeff) { *out = (*out) * coeff + (1 - coeff) * in; }

inline float mapf(float x, float in_min, float in_max, float out_min, float out_max) {
  return ((x - in_min) * (out_max - out_min)) / (in_max - in_min) + out_min;
}

inline void limitf(float *input, const float limit) {
  if (*input > limit) *input = limit;
  if (*input < -limit) *input = -limit;
}
