// A gamepad, or a USB transmitter in joystick mode, through SDL2's joystick
// subsystem (no window, no video driver): its sticks and buttons as a
// transmitter's controls, through a stick mapping.
//
// The first joystick attached is used. Unplugging it is the transmitter
// going quiet (its power off); plugging one in again switches the
// transmitter on again if it was on. The transmitter starts off: the pilot
// switches it on with its button once the craft listens.
#pragma once

#include <SDL2/SDL_joystick.h>

#include <string>
#include <vector>

#include "input/stick_mapping.h"
#include "world/live_controls.h"

namespace sim {

class Gamepad {
 public:
  // Starts SDL's joystick subsystem; throws sim::BadInput when it cannot.
  explicit Gamepad(const StickMapping& mapping);
  ~Gamepad();
  Gamepad(const Gamepad&) = delete;
  Gamepad& operator=(const Gamepad&) = delete;

  // Takes what SDL has seen since the last call (devices plugged in or
  // out, sticks moved, buttons pressed). Never waits.
  void poll();
  bool attached() const { return joystick_ != nullptr; }
  // The device's name, or "no gamepad".
  std::string name() const;
  // A line on what the attached device lacks for the mapping (an axis or a
  // button beyond its own); empty when it has them all.
  std::string missing_for_mapping() const;
  const PilotControls& controls() const { return controls_; }
  bool quit_asked() const { return quit_; }
  // The raw readings now, for calibration.
  std::vector<int> axes() const;
  std::vector<bool> buttons() const;

 private:
  void open(int device_index);
  void close();
  void read_device();

  StickMapping mapping_;
  SDL_Joystick* joystick_ = nullptr;
  int instance_ = -1;
  PilotControls controls_;
  std::vector<bool> held_;  // buttons by number, at the last poll
  bool on_when_unplugged_ = false;
  bool quit_ = false;
};

}  // namespace sim
