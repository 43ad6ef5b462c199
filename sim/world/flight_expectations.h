// What a scenario says its flight must show: plain data read from the
// scenario's [expect] table, checked against the flight's record after it
// (sim/flight/expectation_checks.h).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

// The moments an expectation can ask about.
enum class ExpectedEvent {
  main_loop,          // the start-up checks passed and the main loop runs
  bound,              // the receiver bound to the transmitter
  armed,              // the motors armed
  airborne,           // the craft left the ground
  landed,             // the craft is back on the ground
  failsafe,           // the link was lost and the motors stopped
  link_back,          // packets again after a failsafe
  blink_code,         // the failure stop shows a blink code (any, or `code`)
  calibration_saved,  // a new calibration record written to flash
  motors_reversed,    // all four motors turned the inverted-flight way
  motors_upright,     // all four motors turned the upright way
  led_pattern,        // the LEDs showed `pattern` (as the timeline words it)
  crash,              // the craft hit the ground too hard or on its side
};

// The name a scenario file uses for the event, and back.
std::string_view expected_event_name(ExpectedEvent event);
std::optional<ExpectedEvent> expected_event_from_name(std::string_view name);
// Every name, comma-separated, for messages.
std::string expected_event_names();

// An event that must happen (by a time), or must not happen.
struct EventExpectation {
  ExpectedEvent event = ExpectedEvent::bound;
  double after_s = 0;            // only moments after this count
  std::optional<double> by_s;    // it must have happened at or before this
  bool never = false;            // it must not happen after `after_s` (nor by `by_s`)
  std::optional<int> code;       // blink_code: this code
  std::string pattern;           // led_pattern: this pattern ("steady on", "250 ms off, 250 ms on", ...)
};

// Figures over a stretch of the flight.
struct WindowExpectation {
  double from_s = 0, until_s = 0;
  // RMS of the roll and pitch error against the attitude being held
  // (upright, or upside down while the motors run reversed), degrees.
  std::optional<double> hover_error_deg;
  std::optional<double> worst_tilt_deg;              // worst tilt from the held attitude
  std::optional<std::array<double, 2>> altitude_m;   // every row within [low, high]
  // RMS per axis in rate mode, the reversals' dead times left out.
  std::optional<std::array<double, 3>> rate_error_deg_s;
  std::optional<double> battery_above_v;             // every row above
};

struct FlightExpectations {
  bool no_crash = false;
  std::optional<double> worst_tilt_deg;   // in the air, the whole flight
  std::optional<double> battery_above_v;  // the whole flight
  std::vector<EventExpectation> events;
  std::vector<WindowExpectation> windows;

  bool empty() const { return !no_crash && !worst_tilt_deg && !battery_above_v && events.empty() && windows.empty(); }
};

}  // namespace sim
