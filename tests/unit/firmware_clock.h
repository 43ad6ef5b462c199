// A stand-in for the board in tests of pure firmware logic that reads the
// time: it answers only the SysTick registers, so that the next `gettime()`
// returns exactly the time a test sets, and each later call 3 us more, as
// on the chip when calls come less than a microsecond apart. Any other
// register access fails the test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "drv_time.h"
#include "host_port.h"
#include "memory_map.h"

class FirmwareClock : public HostPort {
 public:
  static constexpr uint32_t kReload = 5999999;

  FirmwareClock() { host_port_attach(this); }
  ~FirmwareClock() override { host_port_attach(nullptr); }
  FirmwareClock(const FirmwareClock&) = delete;
  FirmwareClock& operator=(const FirmwareClock&) = delete;

  // The next gettime() returns `us`: one tick passes, which adds the 3.
  void set(uint32_t us) {
    if (counter_ < 2) counter_ = kReload;
    globalticks = us - 3;
    lastticks = counter_;
  }

  uint32_t read(uint32_t address) override {
    if (address == SYSTICK_BASE + 0x04) return kReload;
    if (address == SYSTICK_BASE + 0x08) {
      counter_ = counter_ == 0 ? kReload : counter_ - 1;
      return counter_;
    }
    ADD_FAILURE() << "unexpected register read at 0x" << std::hex << address;
    return 0;
  }
  void write(uint32_t address, uint32_t) override {
    ADD_FAILURE() << "unexpected register write at 0x" << std::hex << address;
  }
  bool busy_wait(uint32_t) override { return true; }
  uint32_t ram_address(volatile void*, uint32_t) override { return SRAM_BASE; }

 private:
  uint32_t counter_ = kReload;
};
