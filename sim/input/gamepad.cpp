#include "input/gamepad.h"

#include <SDL2/SDL.h>

#include "app/tool_options.h"
#include "input/pilot_switches.h"

namespace sim {

Gamepad::Gamepad(const StickMapping& mapping) : mapping_(mapping) {
  // SDL would otherwise take SIGINT and SIGTERM for itself, and ignore a
  // joystick while no window of its own has the focus.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0)
    throw BadInput(std::string("cannot read joysticks: ") + SDL_GetError());
  poll();
}

Gamepad::~Gamepad() {
  close();
  SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

void Gamepad::open(int device_index) {
  joystick_ = SDL_JoystickOpen(device_index);
  if (!joystick_) return;
  instance_ = SDL_JoystickInstanceID(joystick_);
  held_.assign(static_cast<size_t>(std::max(0, SDL_JoystickNumButtons(joystick_))), false);
  // Buttons already held when it comes are not presses.
  for (size_t b = 0; b < held_.size(); ++b) held_[b] = SDL_JoystickGetButton(joystick_, static_cast<int>(b)) != 0;
  controls_.transmitter_on = on_when_unplugged_;
}

void Gamepad::close() {
  if (!joystick_) return;
  SDL_JoystickClose(joystick_);
  joystick_ = nullptr;
  instance_ = -1;
  on_when_unplugged_ = controls_.transmitter_on;
  controls_.transmitter_on = false;
}

void Gamepad::poll() {
  SDL_Event e;
  while (SDL_PollEvent(&e) != 0) {
    if (e.type == SDL_JOYDEVICEADDED && !joystick_) open(e.jdevice.which);
    if (e.type == SDL_JOYDEVICEREMOVED && e.jdevice.which == instance_) close();
  }
  if (!joystick_ && SDL_NumJoysticks() > 0) open(0);
  SDL_JoystickUpdate();
  read_device();
}

void Gamepad::read_device() {
  if (!joystick_) return;
  StickState& s = controls_.sticks;
  auto at = [this](Stick stick) { return mapping_.position(stick, SDL_JoystickGetAxis(joystick_, mapping_.stick(stick).axis)); };
  s.roll = at(Stick::roll);
  s.pitch = at(Stick::pitch);
  s.yaw = at(Stick::yaw);
  s.throttle = at(Stick::throttle);
  for (ButtonRole role : kButtonRoles) {
    const int b = mapping_.button(role);
    if (b < 0 || static_cast<size_t>(b) >= held_.size()) continue;
    const bool down = SDL_JoystickGetButton(joystick_, b) != 0;
    if (down && !held_[static_cast<size_t>(b)]) toggle(controls_, role, quit_);
  }
  for (size_t b = 0; b < held_.size(); ++b) held_[b] = SDL_JoystickGetButton(joystick_, static_cast<int>(b)) != 0;
}

std::string Gamepad::name() const {
  if (!joystick_) return "no gamepad";
  const char* n = SDL_JoystickName(joystick_);
  return n ? n : "a gamepad";
}

std::string Gamepad::missing_for_mapping() const {
  if (!joystick_) return "";
  const int axes = SDL_JoystickNumAxes(joystick_), buttons = SDL_JoystickNumButtons(joystick_);
  for (Stick s : kSticks) {
    if (mapping_.stick(s).axis >= axes)
      return name() + " has " + std::to_string(axes) + " axes; the " + stick_name(s) + " stick is mapped to axis " +
             std::to_string(mapping_.stick(s).axis) + " (calibrate with fly --calibrate-sticks FILE)";
  }
  for (ButtonRole r : kButtonRoles) {
    if (mapping_.button(r) >= buttons)
      return name() + " has " + std::to_string(buttons) + " buttons; " + button_role_name(r) + " is mapped to button " +
             std::to_string(mapping_.button(r)) + " (calibrate with fly --calibrate-sticks FILE)";
  }
  return "";
}

std::vector<int> Gamepad::axes() const {
  std::vector<int> v;
  if (joystick_)
    for (int a = 0; a < SDL_JoystickNumAxes(joystick_); ++a) v.push_back(SDL_JoystickGetAxis(joystick_, a));
  return v;
}

std::vector<bool> Gamepad::buttons() const {
  std::vector<bool> v;
  if (joystick_)
    for (int b = 0; b < SDL_JoystickNumButtons(joystick_); ++b) v.push_back(SDL_JoystickGetButton(joystick_, b) != 0);
  return v;
}

}  // namespace sim
