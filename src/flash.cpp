#include "flash.h"

#include <string.h>

#include "drv_fmc1.h"
#include "sixaxis.h"

uint32_t writecount;
uint32_t options1;
uint32_t options2;

// Record layout, one word each from the start of the page.
#define CAL_MARKER 0xAC
#define CAL_WORD_MARKER 0
#define CAL_WORD_GYRO 1   // three words
#define CAL_WORD_ACCEL 4  // three words
#define CAL_WORD_WRITECOUNT 7
#define CAL_WORD_OPTIONS1 8
#define CAL_WORD_OPTIONS2 9

// The largest offsets a working sensor can have: a gyro offset is a raw
// 16-bit count, an accelerometer offset is clamped to +-500 when measured.
#define CAL_GYRO_LIMIT 32768.0f
#define CAL_ACCEL_LIMIT 500.0f

static int floatbits(float value) {
  int bits;
  memcpy(&bits, &value, sizeof bits);
  return bits;
}

static float bitsfloat(int bits) {
  float value;
  memcpy(&value, &bits, sizeof value);
  return value;
}

// False for NaN as well: it fails both comparisons.
static int inrange(float value, float limit) { return value >= -limit && value <= limit; }

// The marker is written last, after every other word of the record: a save
// cut short (power lost while the pilot's calibration is stored) then leaves
// the marker erased and the page reads as holding no record, instead of a
// record with erased words (NaN offsets) behind a valid marker.
void savecal(void) {
  if (fmc_erasepage()) return;
  for (int i = 0; i < 3; i++) fmc_write(CAL_WORD_GYRO + i, floatbits(gyrocal[i]));
  for (int i = 0; i < 3; i++) fmc_write(CAL_WORD_ACCEL + i, floatbits(accelcal[i]));
  writecount++;
  fmc_write(CAL_WORD_WRITECOUNT, static_cast<int>(writecount));
  fmc_write(CAL_WORD_OPTIONS1, static_cast<int>(options1));
  fmc_write(CAL_WORD_OPTIONS2, static_cast<int>(options2));
  fmc_write(CAL_WORD_MARKER, CAL_MARKER);
}

// A page without the marker, or whose offsets no sensor could have (erased
// words, damaged bits), holds no record: the offsets in RAM stay as they are.
void loadcal(void) {
  float gyro_offsets[3] = {0, 0, 0};
  float accel_offsets[3] = {0, 0, 0};
  int valid = fmc_read(CAL_WORD_MARKER) == CAL_MARKER;
  for (int i = 0; i < 3 && valid; i++) {
    gyro_offsets[i] = bitsfloat(fmc_read(CAL_WORD_GYRO + i));
    accel_offsets[i] = bitsfloat(fmc_read(CAL_WORD_ACCEL + i));
    valid = inrange(gyro_offsets[i], CAL_GYRO_LIMIT) && inrange(accel_offsets[i], CAL_ACCEL_LIMIT);
  }
  if (!valid) {
    writecount = 0;
    return;
  }
  for (int i = 0; i < 3; i++) {
    gyrocal[i] = gyro_offsets[i];
    accelcal[i] = accel_offsets[i];
  }
  writecount = static_cast<uint32_t>(fmc_read(CAL_WORD_WRITECOUNT));
  if (writecount == 0xFFFFFFFFu) writecount = 0;
  options1 = static_cast<uint32_t>(fmc_read(CAL_WORD_OPTIONS1));
  options2 = static_cast<uint32_t>(fmc_read(CAL_WORD_OPTIONS2));
}
