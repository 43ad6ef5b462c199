#include "input/stick_calibration.h"

#include <algorithm>
#include <cstdlib>

namespace sim {

namespace {
constexpr double kFullReading = 32767;
// Readings `a` and `b` lie on the same side of `centre`.
bool same_side(int a, int b, int centre) { return (a > centre) == (b > centre); }
const char* high_end_name(Stick s) {
  switch (s) {
    case Stick::roll: return "right";
    case Stick::pitch: return "forward";
    case Stick::yaw: return "right";
    case Stick::throttle: return "up";
  }
  return "?";
}
const char* low_end_name(Stick s) {
  switch (s) {
    case Stick::roll: return "left";
    case Stick::pitch: return "back";
    case Stick::yaw: return "left";
    case Stick::throttle: return "down";
  }
  return "?";
}
}  // namespace

std::string StickCalibration::prompt() const {
  if (step_ == 0) return "Leave every stick at its centre (the throttle too), then press any button.";
  if (step_ <= kStickSteps) {
    const Stick s = kSticks[static_cast<size_t>((step_ - 1) / 2)];
    const bool high = (step_ - 1) % 2 == 0;
    return std::string("Move the ") + stick_name(s) + " stick all the way " + (high ? high_end_name(s) : low_end_name(s)) +
           ", then back to centre.";
  }
  if (done()) return "";
  const ButtonRole r = kButtonRoles[static_cast<size_t>(step_ - 1 - kStickSteps)];
  return std::string("Press the button for ") + button_role_name(r) + ".";
}

int StickCalibration::newly_pressed(const std::vector<bool>& buttons) const {
  for (size_t b = 0; b < buttons.size(); ++b)
    if (buttons[b] && (b >= held_.size() || !held_[b])) return static_cast<int>(b);
  return -1;
}

bool StickCalibration::take_stick(Stick stick, bool high_end, const std::vector<int>& axes) {
  AxisMapping& m = mapping_.stick(stick);
  if (moving_axis_ < 0) {
    // The axis furthest from its centre, once it is far enough; in the low
    // end's step, the stick's own axis moved to the other side of centre
    // from its high end (pushed the same way again, low and high would be
    // one end, and the mapping could not be read back).
    int best = -1;
    double furthest = kMoved * kFullReading;
    for (size_t a = 0; a < axes.size() && a < centre_.size(); ++a) {
      if (!high_end && (static_cast<int>(a) != m.axis || same_side(axes[a], m.high, centre_[a]))) continue;
      const bool taken = std::any_of(kSticks.begin(), kSticks.end(), [&](Stick other) {
        return static_cast<int>(other) < static_cast<int>(stick) && mapping_.stick(other).axis == static_cast<int>(a);
      });
      const double away = std::abs(axes[a] - centre_[a]);
      if (!taken && away > furthest) {
        furthest = away;
        best = static_cast<int>(a);
      }
    }
    if (best < 0) return false;
    moving_axis_ = best;
    extreme_ = axes[static_cast<size_t>(best)];
    return false;
  }
  const auto a = static_cast<size_t>(moving_axis_);
  if (a >= axes.size()) return false;
  // The end is on the side the stick first went to.
  if (same_side(axes[a], extreme_, centre_[a]) && std::abs(axes[a] - centre_[a]) > std::abs(extreme_ - centre_[a]))
    extreme_ = axes[a];
  if (std::abs(axes[a] - centre_[a]) > kBack * kFullReading) return false;
  m.axis = moving_axis_;
  m.centre = centre_[a];
  (high_end ? m.high : m.low) = extreme_;
  moving_axis_ = -1;
  return true;
}

bool StickCalibration::take_button(ButtonRole role, const std::vector<bool>& buttons) {
  const int b = newly_pressed(buttons);
  if (b < 0) return false;
  const bool used = std::any_of(kButtonRoles.begin(), kButtonRoles.end(), [&](ButtonRole other) {
    return static_cast<int>(other) < static_cast<int>(role) && mapping_.button(other) == b;
  });
  if (used) return false;
  mapping_.button(role) = b;
  return true;
}

bool StickCalibration::take(const std::vector<int>& axes, const std::vector<bool>& buttons) {
  if (done()) return false;
  bool finished = false;
  if (step_ == 0) {
    if (newly_pressed(buttons) >= 0) {
      centre_ = axes;
      // Buttons the device lacks are none.
      for (ButtonRole r : kButtonRoles) mapping_.button(r) = kNoButton;
      finished = true;
    }
  } else if (step_ <= kStickSteps) {
    finished = take_stick(kSticks[static_cast<size_t>((step_ - 1) / 2)], (step_ - 1) % 2 == 0, axes);
  } else {
    finished = take_button(kButtonRoles[static_cast<size_t>(step_ - 1 - kStickSteps)], buttons);
  }
  held_ = buttons;
  if (finished) ++step_;
  // A device with fewer buttons than roles leaves the rest without one.
  while (!done() && step_ > kStickSteps && static_cast<size_t>(step_ - 1 - kStickSteps) >= buttons.size()) ++step_;
  return finished;
}

}  // namespace sim
