/*
 * Filters each channel through its own persistent state, so num must be 0 to 2.
 */
#include "filter.h"

FilterBeLp2 filter[3];

float FilterBeLp2::step(float x) {
  v[0] = v[1];
  v[1] = v[2];
  v[2] = ((0.0742026418f * x) + (-0.287774473f * v[0])) + (0.990963936f * v[1]);
  // A constant input x settles at v = x / 4, so the output equals x.
  return (v[0] + v[2]) + 2 * v[1];
}

float lpffilter(float in, int num) { return filter[num].step(in); }
