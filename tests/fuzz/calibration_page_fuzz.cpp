// The calibration store fed arbitrary page contents.
//
// Input: the first bytes of the calibration page, little-endian words as the
// processor stores them; the rest of the page stays erased. `loadcal()` must
// either leave the offsets and option words alone (no record: marker missing,
// or offsets no sensor could have) or take every word of the record as it
// stands, with finite offsets in range: gyro within +-32768 counts,
// accelerometer within +-500. A decoder of the record kept here says which.
//
// Power-up state per input: a fresh Board (its flash page then loaded from
// the input), and every firmware global loadcal touches set back to
// power-up: the offsets (sixaxis), the write count and option words (flash),
// and the time base. The flash driver (drv_fmc1) keeps no state, and
// loadcal only reads the page.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "pcb/board.h"
#include "drv_time.h"
#include "engines/native/native_port.h"
#include "flash.h"
#include "fuzz_check.h"
#include "sixaxis.h"

namespace {

using Page = sim::FlashController::Page;

constexpr float kGyroLimit = 32768.0f;
constexpr float kAccelLimit = 500.0f;

float as_float(uint32_t word) {
  float f;
  std::memcpy(&f, &word, sizeof f);
  return f;
}

uint32_t bits_of(float f) {
  uint32_t w;
  std::memcpy(&w, &f, sizeof w);
  return w;
}

bool within(float value, float limit) { return std::isfinite(value) && std::fabs(value) <= limit; }

// Whether the page holds a record the store must take.
bool holds_record(const Page& page) {
  if (page[0] != 0xACu) return false;
  for (int i = 0; i < 3; ++i) {
    if (!within(as_float(page[1 + i]), kGyroLimit)) return false;
    if (!within(as_float(page[4 + i]), kAccelLimit)) return false;
  }
  return true;
}

// The calibration state in RAM, as bit patterns.
struct Stored {
  uint32_t gyro[3], accel[3];
  uint32_t writecount, options1, options2;

  static Stored now() {
    Stored s;
    for (int i = 0; i < 3; ++i) {
      s.gyro[i] = bits_of(gyrocal[i]);
      s.accel[i] = bits_of(accelcal[i]);
    }
    s.writecount = ::writecount;
    s.options1 = ::options1;
    s.options2 = ::options2;
    return s;
  }
  bool same_record(const Stored& o) const {
    return std::equal(gyro, gyro + 3, o.gyro) && std::equal(accel, accel + 3, o.accel) && options1 == o.options1 &&
           options2 == o.options2;
  }
};

void reset_calibration_globals() {
  std::memset(gyrocal, 0, sizeof gyrocal);
  std::memset(accelcal, 0, sizeof accelcal);
  writecount = 0;
  options1 = 0;
  options2 = 0;
  globalticks = 0;
  lastticks = 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  sim::Board board;
  sim::NativePort port(board);
  reset_calibration_globals();

  Page page;
  page.fill(sim::FlashController::kErased);
  std::memcpy(page.data(), data, std::min(size, sizeof page));
  board.fmc.load_page(page);

  const Stored before = Stored::now();
  loadcal();
  const Stored loaded = Stored::now();

  if (holds_record(page)) {
    for (int i = 0; i < 3; ++i) {
      FUZZ_REQUIRE(loaded.gyro[i] == page[1 + i]);
      FUZZ_REQUIRE(loaded.accel[i] == page[4 + i]);
      FUZZ_REQUIRE(within(gyrocal[i], kGyroLimit));
      FUZZ_REQUIRE(within(accelcal[i], kAccelLimit));
    }
    FUZZ_REQUIRE(loaded.writecount == (page[7] == 0xFFFFFFFFu ? 0u : page[7]));
    FUZZ_REQUIRE(loaded.options1 == page[8]);
    FUZZ_REQUIRE(loaded.options2 == page[9]);
  } else {
    FUZZ_REQUIRE(loaded.same_record(before));
    FUZZ_REQUIRE(loaded.writecount == 0);
  }

  return 0;
}
