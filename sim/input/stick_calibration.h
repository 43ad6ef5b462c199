// Finds a device's stick mapping from the pilot's moves: the sticks left at
// centre and a button pressed; each stick moved to one end and back, then to
// the other end and back (the axis that moved furthest is the stick's); and
// a press of the button for each switch in turn. It reads the device's raw
// state as often as the caller gives it, and asks what to do next.
#pragma once

#include <string>
#include <vector>

#include "input/stick_mapping.h"

namespace sim {

class StickCalibration {
 public:
  // Away from centre by this share of the full reading the stick has moved
  // (to an end); back within the other it has come back.
  static constexpr double kMoved = 0.5, kBack = 0.2;

  // What the pilot is asked to do now; empty when done.
  std::string prompt() const;
  bool done() const { return step_ >= kSteps; }
  // Takes the device's readings now; true when that finished a step.
  bool take(const std::vector<int>& axes, const std::vector<bool>& buttons);
  const StickMapping& mapping() const { return mapping_; }

 private:
  // 0: centre; then two per stick (its high end, its low end); then one per button.
  static constexpr int kStickSteps = 2 * static_cast<int>(kSticks.size());
  static constexpr int kSteps = 1 + kStickSteps + static_cast<int>(kButtonRoles.size());
  bool take_stick(Stick stick, bool high_end, const std::vector<int>& axes);
  bool take_button(ButtonRole role, const std::vector<bool>& buttons);
  // A button went down since the last readings.
  int newly_pressed(const std::vector<bool>& buttons) const;

  StickMapping mapping_ = default_stick_mapping();
  int step_ = 0;
  std::vector<int> centre_;
  std::vector<bool> held_;
  int moving_axis_ = -1;  // the axis moved away in this step
  int extreme_ = 0;       // its furthest reading
};

}  // namespace sim
