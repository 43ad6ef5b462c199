// What happened during a flight, as data: the moments the log shows (bound,
// airborne, a mode change, ...) and those only the board and the firmware
// know (start-up finished, arming, LED patterns, blink codes, calibration
// records, power cycles); and the probes a fault injection takes (a count,
// the motor duties at a moment), each under a name of its own.
//
// Checks ask for events by kind and read their payload; `describe()` is the
// wording of the printed timeline only, never something to match.
#pragma once

#include <concepts>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "devices/status_leds.h"
#include "world/crash.h"

namespace sim {

enum class EventKind {
  main_loop_running,    // the start-up checks passed
  binding,              // listening for a bind packet again
  bound,
  link_lost,            // failsafe: the link lost, the motors off
  link_back,
  armed,                // the throttle stick above centre
  motors_running,       // the first time a motor is driven
  airborne,
  landed,
  direction_change,     // number: 1 upright, -1 reversed for inverted flight
  mode_change,          // number: 1 level mode, 0 rate mode
  rate_set,             // number: 1 high rate, 0 normal rate
  led_pattern,          // leds: the pattern now shown steadily
  blink_code,           // number: the code
  calibration_erased,   // the calibration page erased for a new record
  calibration_written,  // number: the record's save number
  power_off,
  power_on_again,
  crash,                // crash: how the craft met the ground
};

struct TimelineEvent {
  // Nothing; a number (code, direction, mode, save number); an LED pattern; a crash.
  using Payload = std::variant<std::monostate, int, LedPattern, Crash>;

  TimelineEvent() = default;
  TimelineEvent(double t, EventKind k, Payload p = {}) : t_s(t), kind(k), payload(p) {}

  double t_s = 0;
  EventKind kind = EventKind::main_loop_running;
  Payload payload;

  int number() const { return std::get<int>(payload); }
  const LedPattern& leds() const { return std::get<LedPattern>(payload); }
  const Crash& crash() const { return std::get<Crash>(payload); }

  // One line of the printed timeline: "bound", "LEDs: steady on", ...
  std::string describe() const;
  bool operator==(const TimelineEvent&) const = default;
};

// What a fault injection observed at a moment: one number, or several that
// belong together (the four motor duties).
struct Probe {
  std::string name;
  double t_s = 0;
  std::vector<double> value;

  // "name: 1 2 3", for printing.
  std::string describe() const;
  bool operator==(const Probe&) const = default;
};

// The fields of each, once for writing and reading (flight/record_stream.h).
template <class Archive, class Event>
  requires std::same_as<std::remove_const_t<Event>, TimelineEvent>
void fields(Archive& a, Event& e) {
  a(e.t_s);
  a(e.kind);
  a(e.payload);
}

template <class Archive, class P>
  requires std::same_as<std::remove_const_t<P>, Probe>
void fields(Archive& a, P& p) {
  a(p.name);
  a(p.t_s);
  a(p.value);
}

}  // namespace sim
