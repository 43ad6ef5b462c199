// A board with the firmware attached and brought up as far as the sensing
// modules need: the 48 MHz clock, the pins and the time base. Tests set the
// faults they want before calling i2c_init() or sensor_up().
#pragma once

#include <array>
#include <cmath>
#include <functional>

#include "drv_clk.h"
#include "drv_gpio.h"
#include "drv_i2c.h"
#include "drv_time.h"
#include "native_fixture.h"
#include "sixaxis.h"

class SensingFixture : public NativeFixture {
 protected:
  void SetUp() override {
    clk_init();
    gpio_init();
    time_init();
  }

  // The I2C bus and the motion sensor as start-up leaves them.
  void sensor_up() {
    i2c_init();
    sixaxis_init();
    board.clock.advance(sim::milliseconds(2));  // the first samples after waking
  }

  // Number of reads of a register of the board since the last call of watch_reads.
  void watch_reads(uint32_t address) {
    reads_ = 0;
    board.bus.observe([this, address](const sim::BusAccess& a) {
      if (!a.is_write && a.address == address) ++reads_;
    });
  }
  uint64_t reads() const { return reads_; }

 private:
  uint64_t reads_ = 0;
};

// A motion given by a function of time.
class ScriptedMotion : public sim::MotionSource {
 public:
  explicit ScriptedMotion(std::function<sim::MotionSample(double)> script) : script_(std::move(script)) {}
  sim::MotionSample sample(double seconds) override { return script_(seconds); }

 private:
  std::function<sim::MotionSample(double)> script_;
};

// The craft at rest, rolled right by `roll` and pitched nose down by `pitch`
// (radians), in the sensor's axes (X back, Y right, Z up).
inline sim::MotionSample tilted(double roll, double pitch) {
  sim::MotionSample m;
  // Gravity's reaction, world up, seen from the craft: rolling right tips it
  // toward the left (-Y), pitching nose down toward the back (+X).
  m.specific_force_g = {std::sin(pitch) * std::cos(roll), -std::sin(roll), std::cos(pitch) * std::cos(roll)};
  return m;
}
