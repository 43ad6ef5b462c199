// How a gamepad's (or a USB transmitter's) axes and buttons make a
// transmitter's sticks and switches: a small TOML file, written by
// `fly --calibrate-sticks FILE` and read by `fly --live --sticks FILE`
// (docs/live.md shows the format).
//
// Each stick is one axis with three raw readings (SDL's -32768 .. 32767):
// at the stick's low end (roll left, pitch back, yaw left, throttle down),
// at its centre, and at its high end. Between them the stick moves linearly;
// an axis that reads lower at the high end is simply given so. Each switch
// and the transmitter's power is one button, pressed once to switch it on
// and once more to switch it off.
#pragma once

#include <array>
#include <string>

namespace sim {

enum class Stick { roll, pitch, yaw, throttle };
inline constexpr std::array<Stick, 4> kSticks{Stick::roll, Stick::pitch, Stick::yaw, Stick::throttle};
const char* stick_name(Stick stick);

struct AxisMapping {
  int axis = 0;
  int low = -32768, centre = 0, high = 32767;
};

// What a button does.
enum class ButtonRole { transmitter, level, high_rate, headless, return_home, quit };
inline constexpr std::array<ButtonRole, 6> kButtonRoles{ButtonRole::transmitter, ButtonRole::level,
                                                        ButtonRole::high_rate,   ButtonRole::headless,
                                                        ButtonRole::return_home, ButtonRole::quit};
const char* button_role_name(ButtonRole role);

inline constexpr int kMaxAxis = 63, kMaxButton = 127;
inline constexpr int kNoButton = -1;

struct StickMapping {
  std::array<AxisMapping, 4> sticks;  // by Stick
  std::array<int, 6> buttons{};       // by ButtonRole; kNoButton: none

  AxisMapping& stick(Stick s) { return sticks[static_cast<size_t>(s)]; }
  const AxisMapping& stick(Stick s) const { return sticks[static_cast<size_t>(s)]; }
  int& button(ButtonRole r) { return buttons[static_cast<size_t>(r)]; }
  int button(ButtonRole r) const { return buttons[static_cast<size_t>(r)]; }
  // The stick's position for a raw reading of its axis: -1 .. +1 (the
  // throttle 0 .. 1, centre 0.5), held at the ends.
  double position(Stick s, int raw) const;
};

// A typical gamepad as SDL names its axes and buttons (an Xbox-style pad),
// sticks in mode 2: left stick throttle (up) and yaw, right stick pitch
// (forward) and roll; Start switches the transmitter, A level mode, B high
// rate, X headless, Y return home, Back quits.
StickMapping default_stick_mapping();

// Reads a mapping file; keys it does not give keep the default mapping's.
// Throws sim::BadInput, one line: "FILE:LINE: KEY: what is wrong".
StickMapping load_stick_mapping(const std::string& path);
StickMapping parse_stick_mapping(const std::string& text, const std::string& name_for_errors);
// The file's text, with a comment on what each value is.
std::string stick_mapping_text(const StickMapping& mapping);

}  // namespace sim
