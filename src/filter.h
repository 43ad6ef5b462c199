// Second-order low-pass for the gyro channels (Bessel, -3 dB at 88 Hz at 1 kHz).
#pragma once

class FilterBeLp2 {
 public:
  FilterBeLp2() {
    v[0] = 0.0f;
    v[1] = 0.0f;
    v[2] = 0.0f;
  }
  float step(float x);

 private:
  float v[3];
};

extern FilterBeLp2 filter[3];

float lpffilter(float in, int num);
