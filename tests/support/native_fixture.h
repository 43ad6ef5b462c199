// A board with the firmware attached to it, for tests that drive firmware
// functions directly and watch the models.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "pcb/board.h"
#include "drv_time.h"
#include "engines/native/native_port.h"
#include "engines/native/run_until.h"

class NativeFixture : public ::testing::Test {
 protected:
  sim::Board board;
  sim::NativePort port{board};

  // Makes the firmware's next `gettime()` return exactly `us` (the time base
  // must be running): the counter read comes within a tick, which adds the 3.
  void set_firmware_clock(uint32_t us) {
    globalticks = us - 3;
    lastticks = board.systick.current();
  }

  // Advances until the SysTick counter reads `value`, arriving on the first cycle of that tick.
  void advance_until_counter(uint32_t value) {
    while (board.systick.current() != value) board.clock.advance(1);
  }

  bool run_for(double seconds, const std::function<void()>& firmware) {
    return sim::run_until(board, board.clock.now() + sim::seconds(seconds), firmware);
  }
};

// Records the level changes of one pin with their times.
struct PinRecorder {
  struct Change {
    uint64_t at;
    bool level;
  };
  PinRecorder(sim::Board& board, sim::wiring::Pin line) {
    const int pin = line.number;
    board.port(line.port).on_change([this, &board, pin](int changed, bool level) {
      if (changed == pin) changes.push_back(Change{board.clock.now(), level});
    });
  }
  std::vector<Change> changes;
};
