// The four motor H-bridges of the board. Each bridge has two PWM inputs, one
// per turning direction, and all four share two direction inputs: with the
// direction-0 input high (and the other low) every bridge passes the duty of
// its direction-0 PWM input to its motor in direction 0; with the
// direction-1 input high, the duty of the other PWM input in direction 1;
// with both direction inputs low no motor is driven.
//
// The PWM inputs are named after the firmware's channel sets: direction 0
// is driven from the "reverse" set, direction 1 from the "forward" set.
//
// What the craft does with it: in direction 0 the motors turn the upright
// way and the propellers push the craft up along its up axis; in
// direction 1 they turn the other way and push it down (thrust and
// propeller drag torque both reverse), which is how it flies inverted.
//
// The bridges also watch what a hardware engineer would worry about and
// record it with the time:
// - both direction inputs high at once;
// - a change of direction without both inputs low for at least the
//   minimum dead time in between (80 ms: the firmware waits 0.1 s on its own
//   microsecond clock, which runs ahead of real time by about a tenth in its
//   main loop, and takes its time stamp a few microseconds before the
//   outputs go low; a reversal without its dead time, or with a much
//   shorter one, falls well below this);
// - duty on a PWM input of the direction that is not selected (recorded
//   each time it begins: a channel re-initialised with a new duty is off
//   for a moment, so every such write starts a new record).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "board/gpio_model.h"
#include "board/timer_pins.h"
#include "board/virtual_clock.h"
#include "devices/motor_drive.h"

namespace sim {

struct HBridgeWiring {
  std::array<BoardPin, 4> forward;  // per motor: PWM input for direction 1
  std::array<BoardPin, 4> reverse;  // per motor: PWM input for direction 0
  BoardPin direction0;              // high selects direction 0
  BoardPin direction1;              // high selects direction 1
};

struct HBridgeViolation {
  enum class Kind { both_directions_high, direction_change_without_dead_time, duty_on_unselected_input };
  Kind kind;
  uint64_t at;        // clock cycle
  int motor;          // for duty_on_unselected_input, else -1
  double dead_time_s; // for direction_change_without_dead_time: how long both inputs were low
  std::string describe() const;
};

class HBridges {
 public:
  // Both direction inputs low for at least this long before the direction reverses.
  static constexpr double kMinDeadTimeSeconds = 0.08;

  HBridges(VirtualClock& clock, TimerPins& pins, const HBridgeWiring& wiring);
  HBridges(const HBridges&) = delete;
  HBridges& operator=(const HBridges&) = delete;

  // The duty and direction reaching one motor now (see devices/motor_drive.h).
  MotorDrive drive(int motor) const;
  // The shares of each bridge state of `motor` from the previous call for
  // that motor (or from power-on) up to now; what its winding and rotor see
  // over that interval.
  BridgeDrive take_mean_drive(int motor);
  // The same for all four motors at once, as four calls in a row would give them.
  std::array<BridgeDrive, 4> take_mean_drives();
  // The selected direction: 0, 1, or -1 for none.
  int direction() const;
  // Duty on each PWM input of a motor.
  double forward_duty(int motor) const;
  double reverse_duty(int motor) const;

  const std::vector<HBridgeViolation>& violations() const { return violations_; }

 private:
  bool level(const BoardPin& p) const { return p.port->level(p.pin); }
  void watch();
  void record(HBridgeViolation::Kind kind, int motor, double dead_time_s = 0);
  // Adds the state held since the last change to each motor's shares and
  // notes the state from now on.
  void integrate();
  // The mean of `motor`'s shares since it was last taken, integrated up to now; a new interval begins.
  BridgeDrive mean_since_taken(int motor);

  VirtualClock& clock_;
  TimerPins& pins_;
  HBridgeWiring wiring_;

  int selected_ = -1;     // direction selected at the last change
  int established_ = -1;  // last direction that was selected, -1 before the first
  std::optional<uint64_t> both_low_since_;
  bool both_high_ = false;
  std::array<bool, 4> duty_on_unselected_{};
  std::vector<HBridgeViolation> violations_;

  // Interval bookkeeping, in clock cycles.
  struct Held {
    int state = -1;  // -1 open, 0 or 1 the selected direction, 2 both inputs high
    double duty = 0;  // of the selected direction's PWM input
  };
  std::array<Held, 4> held_{};
  uint64_t held_since_ = 0;
  std::array<BridgeDrive, 4> shares_{};  // integrated cycles, not yet divided
  std::array<uint64_t, 4> taken_at_{};
};

}  // namespace sim
