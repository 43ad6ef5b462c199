#include "flight/calibration_page.h"

#include <cstring>

namespace sim {

uint32_t float_word(float value) {
  uint32_t word;
  std::memcpy(&word, &value, sizeof word);
  return word;
}

FlashController::Page calibration_page(const CalibrationRecord& r) {
  FlashController::Page page;
  page.fill(FlashController::kErased);
  page[CalibrationRecord::kMarkerWord] = r.marker;
  for (size_t i = 0; i < 3; ++i) {
    page[CalibrationRecord::kGyroWord + i] = float_word(r.gyro[i]);
    page[CalibrationRecord::kAccelWord + i] = float_word(r.accel[i]);
  }
  page[CalibrationRecord::kSavesWord] = r.saves;
  page[CalibrationRecord::kOptions1Word] = r.options1;
  page[CalibrationRecord::kOptions2Word] = r.options2;
  return page;
}

}  // namespace sim
