// Numeric helpers: one-pole low-pass step, its coefficient, range map, clamp.
#pragma once

void lpf(float *out, float in, float coeff);
float lpfcalc(float sampleperiod, float filtertime);
float mapf(float x, float in_min, float in_max, float out_min, float out_max);
void limitf(float *input, float limit);
