// The board brought up as start-up does it (clock, pins, motor PWM, time
// base), with the motor channels named as the board wires them, and a test
// clock that keeps the firmware's microseconds and the board's time in step.
#pragma once

#include <array>
#include <cstdint>

#include "control.h"
#include "drv_clk.h"
#include "drv_gpio.h"
#include "drv_pwm.h"
#include "native_fixture.h"

class MotorBoard : public NativeFixture {
 protected:
  struct Channel {
    sim::TimerModel* timer;
    int channel;
    uint32_t compare() const { return timer->compare(channel); }
  };

  void SetUp() override {
    clk_init();
    gpio_init();
    pwm_init();
    time_init();
    board.clock.advance(sim::milliseconds(10));
    board_at_ = board.clock.now();
    set_firmware_clock(firmware_at_);
  }

  // The channel map of the board: per motor, the channel of each set.
  Channel forward(int motor) {
    const Channel map[4] = {{&board.timer1, 2}, {&board.timer3, 4}, {&board.timer2, 1}, {&board.timer2, 3}};
    return map[motor];
  }
  Channel reverse(int motor) {
    const Channel map[4] = {{&board.timer2, 2}, {&board.timer2, 4}, {&board.timer1, 3}, {&board.timer1, 1}};
    return map[motor];
  }
  // Forward set of motors 0..3, then the reverse set.
  std::array<uint32_t, 8> compares() {
    std::array<uint32_t, 8> c{};
    for (int m = 0; m < 4; ++m) {
      c[m] = forward(m).compare();
      c[4 + m] = reverse(m).compare();
    }
    return c;
  }

  bool pf1() { return board.level(sim::wiring::kDirection0); }
  bool pa4() { return board.level(sim::wiring::kDirection1); }

  // The firmware clock reads `us` at the next gettime(), and the board's
  // time has moved on by as much since the last call (never backwards).
  void at(uint32_t us) {
    board_at_ += sim::microseconds(static_cast<uint32_t>(us - firmware_at_));
    firmware_at_ = us;
    board.clock.advance_to(board_at_);
    set_firmware_clock(us);
  }
  // The firmware clock jumps to `us` without the board's time moving.
  void jump_firmware_clock(uint32_t us) {
    firmware_at_ = us;
    set_firmware_clock(us);
  }

  // Puts the sequencer in stage `s` as it would stand there: 0 with
  // direction 1 switched on, 5 with direction 0, 1 with both off and a dead
  // time begun `elapsed` microseconds before `now`; the firmware clock then
  // reads `now`. The board waits a fair dead time first.
  void put_sequencer_in(int s, uint32_t now, uint32_t elapsed = 0) {
    board.clock.advance(sim::milliseconds(200));
    pwm_dir(2);
    board.clock.advance(sim::milliseconds(200));
    if (s == 0) pwm_dir(1);
    if (s == 5) pwm_dir(0);
    stage = s;
    bridgetime = now - elapsed;
    at(now);
  }

  uint64_t board_at_ = 0;
  uint32_t firmware_at_ = 1000000;
};
