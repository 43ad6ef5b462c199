// The switches a pilot toggles with buttons or keys: each press switches one
// on or off. Shared by the gamepad and the keyboard.
#pragma once

#include "input/stick_mapping.h"
#include "world/live_controls.h"

namespace sim {

// One press of the button or key with that role; a press of `quit` sets
// `quit_asked`.
inline void toggle(PilotControls& c, ButtonRole role, bool& quit_asked) {
  StickState& s = c.sticks;
  switch (role) {
    case ButtonRole::transmitter: c.transmitter_on = !c.transmitter_on; break;
    case ButtonRole::level: s.level = !s.level; break;
    case ButtonRole::high_rate: s.high_rate = !s.high_rate; break;
    case ButtonRole::headless: s.headless = !s.headless; break;
    case ButtonRole::return_home: s.return_home = !s.return_home; break;
    case ButtonRole::quit: quit_asked = true; break;
  }
}

}  // namespace sim
