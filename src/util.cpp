#include "util.h"

#include <math.h>
#include <stdint.h>
#include <string.h>

// The coefficients of recent inputs, one entry per hash of the inputs' bits.
// The estimator asks with its time step on every pass, and the step takes a
// few dozen values, so the exponential and the two divisions (about a tenth
// of the control step) are mostly looked up. Matched on the inputs' bits:
// the same bits give the same coefficient, bit for bit.
//
// The time steps are whole microseconds: near the loop's 1 ms one more
// microsecond is some 8600 steps of the float's last bit, so the bits from
// LPFCALC_SHIFT up count microseconds, and the steps of one run of periods
// take neighbouring entries instead of colliding at random. The loop's
// periods in flight spread over some 40 us (the pacing wait's own steps and
// the passes' lengths); every step within some 60 us of each other has an
// entry of its own (the gyro calibration's periods, whole microseconds near
// 1000 without the scale, every other entry), so each is computed once.
#define LPFCALC_SHIFT 13
#define LPFCALC_KEPT_BITS 6
#define LPFCALC_KEPT (1u << LPFCALC_KEPT_BITS)

struct lpfcalc_entry {
  uint32_t sampleperiod;  // bits; 0 (never a kept input, since it returns early) marks an empty entry
  uint32_t filtertime;
  float coeff;
};

static struct lpfcalc_entry lpfcalc_kept[LPFCALC_KEPT];

static uint32_t float_bits(float f) {
  uint32_t u;
  memcpy(&u, &f, sizeof u);
  return u;
}

float lpfcalc(float sampleperiod, float filtertime) {
  if (sampleperiod <= 0) return 0;
  if (filtertime <= 0) return 1;
  const uint32_t period_bits = float_bits(sampleperiod);
  const uint32_t time_bits = float_bits(filtertime);
  struct lpfcalc_entry &kept = lpfcalc_kept[((period_bits ^ time_bits) >> LPFCALC_SHIFT) & (LPFCALC_KEPT - 1)];
  if (kept.sampleperiod == period_bits && kept.filtertime == time_bits) return kept.coeff;
  float ga = expf(-1.0f / ((1.0f / sampleperiod) * filtertime));
  if (ga > 1) ga = 1;
  kept.sampleperiod = period_bits;
  kept.filtertime = time_bits;
  kept.coeff = ga;
  return ga;
}
