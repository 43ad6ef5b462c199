// The two status LEDs as a person watching the craft sees them.
//
// LED 1 sits between the supply and PA6 and lights while PA6 is an output
// driven low; LED 2 sits between PF0 and ground and lights while PF0 is an
// output driven high. From their transitions the device tells the pattern
// shown (dark, steady, flashing with its period and lit time, or the two LEDs
// alternating) and counts the blinks of a blink code.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "board/gpio_model.h"
#include "board/virtual_clock.h"

namespace sim {

struct LedPattern {
  enum class Kind { dark, steady, flashing, alternating };
  Kind kind = Kind::dark;
  double period_s = 0;  // flashing, alternating: one full cycle
  double lit_s = 0;     // flashing: lit time per cycle

  std::string describe() const;
  bool same_as(const LedPattern& other, double tolerance_s = 0.003) const;
  bool operator==(const LedPattern&) const = default;
};

class StatusLeds {
 public:
  StatusLeds(VirtualClock& clock, GpioModel& gpioa, GpioModel& gpiof);

  bool led1_lit() const { return lit_[0]; }
  bool led2_lit() const { return lit_[1]; }

  // The pattern shown now, judged from the last complete cycles.
  LedPattern pattern() const;

  // The number of blinks in the last complete blink-code group (about 0.5 s
  // lit each, groups separated by seconds of darkness), or 0 if none yet.
  int blink_code() const {
    settle_group(clock_.now(), !lit_[0]);
    return blink_code_;
  }
  // Board time at which the first complete group had been shown (two seconds
  // into the darkness after it), or 0.
  uint64_t blink_code_seen_at() const {
    settle_group(clock_.now(), !lit_[0]);
    return blink_code_seen_at_;
  }
  // Board time at which the first counted group began to blink.
  uint64_t blink_stop_began_at() const {
    settle_group(clock_.now(), !lit_[0]);
    return blink_stop_began_at_;
  }
  // Board time of LED 1's last change.
  uint64_t last_change() const;

 private:
  struct Transition {
    uint64_t at;
    bool lit;
  };
  void observe();
  void record(int led, bool lit);
  void count_blinks(const Transition& t);
  // `dark_until_now`: LED 1 has been dark from its last change until `now`.
  void settle_group(uint64_t now, bool dark_until_now) const;

  VirtualClock& clock_;
  GpioModel& gpioa_;
  GpioModel& gpiof_;
  bool lit_[2] = {false, false};
  std::deque<Transition> history_[2];
  // blink-code counting (settled lazily, when the darkness after a group has lasted)
  mutable int blinks_in_group_ = 0;
  uint64_t last_dark_at_ = 0;
  uint64_t group_started_at_ = 0;
  mutable int blink_code_ = 0;
  mutable uint64_t blink_code_seen_at_ = 0;
  mutable uint64_t blink_stop_began_at_ = 0;
};

}  // namespace sim
