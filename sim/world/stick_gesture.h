// The stick gestures the firmware understands on the ground, as timed stick
// positions a pilot makes.
//
// Each gesture is: both sticks centred for a long pause, then three flicks
// with a return to centre after each. The firmware counts a position once it
// is held for more than 0.1 s and at most 0.5 s, and the pause once the centre
// is held for more than 1 s; the timings below sit well inside those limits,
// also on the firmware's clock, which runs about 10 % ahead of real time.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

enum class StickGesture {
  aux4_off,     // left, left, down: clears option aux[4]
  aux4_on,      // right, right, down: sets option aux[4]
  calibrate,    // down, down, down: gyro and accelerometer calibration, saved to flash
  aux5_toggle,  // up, up, up: toggles option aux[5]
};

struct GestureTiming {
  static constexpr double kCentreIdle_s = 1.5;  // the pause before the flicks
  static constexpr double kFlick_s = 0.25;      // each deflection
  static constexpr double kCentre_s = 0.25;     // each return to centre between flicks
  static constexpr double kFinalCentre_s = 0.5; // the last centre, in which the command fires
  static constexpr double kDeflection = 1.0;    // full stick
  static constexpr double kLength_s = kCentreIdle_s + 3 * kFlick_s + 2 * kCentre_s + kFinalCentre_s;
};

// One stick position of a gesture, from `at` (relative to the gesture's start).
struct GestureStep {
  double at = 0;
  double roll = 0, pitch = 0;
};

// The gesture's name in scenario files: "aux4-off", "aux4-on", "calibrate", "aux5-toggle".
std::string_view gesture_name(StickGesture gesture);
std::optional<StickGesture> gesture_from_name(std::string_view name);
// All names, for error messages.
std::string gesture_names();
// The firmware's command number the gesture completes (1..4).
int gesture_command(StickGesture gesture);
// The positions in time order; the last one (centre) lasts to kLength_s.
std::vector<GestureStep> gesture_steps(StickGesture gesture);

}  // namespace sim
