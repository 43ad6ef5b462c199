#include "world/stick_gesture.h"

namespace sim {

namespace {

struct Flick {
  double roll, pitch;
};

constexpr double D = GestureTiming::kDeflection;
constexpr Flick kLeft{-D, 0}, kRight{D, 0}, kDown{0, -D}, kUp{0, D};

struct GestureInfo {
  StickGesture gesture;
  std::string_view name;
  int command;
  std::array<Flick, 3> flicks;
};

constexpr std::array<GestureInfo, 4> kGestures{{
    {StickGesture::aux4_off, "aux4-off", 1, {kLeft, kLeft, kDown}},
    {StickGesture::aux4_on, "aux4-on", 2, {kRight, kRight, kDown}},
    {StickGesture::calibrate, "calibrate", 3, {kDown, kDown, kDown}},
    {StickGesture::aux5_toggle, "aux5-toggle", 4, {kUp, kUp, kUp}},
}};

const GestureInfo& info(StickGesture gesture) {
  for (const GestureInfo& g : kGestures)
    if (g.gesture == gesture) return g;
  return kGestures[2];
}

}  // namespace

std::string_view gesture_name(StickGesture gesture) { return info(gesture).name; }

std::optional<StickGesture> gesture_from_name(std::string_view name) {
  for (const GestureInfo& g : kGestures)
    if (g.name == name) return g.gesture;
  return std::nullopt;
}

std::string gesture_names() {
  std::string names;
  for (const GestureInfo& g : kGestures) {
    if (!names.empty()) names += ", ";
    names += '"';
    names += g.name;
    names += '"';
  }
  return names;
}

int gesture_command(StickGesture gesture) { return info(gesture).command; }

std::vector<GestureStep> gesture_steps(StickGesture gesture) {
  std::vector<GestureStep> steps;
  double t = 0;
  steps.push_back({t, 0, 0});
  t += GestureTiming::kCentreIdle_s;
  const auto& flicks = info(gesture).flicks;
  for (size_t i = 0; i < flicks.size(); ++i) {
    steps.push_back({t, flicks[i].roll, flicks[i].pitch});
    t += GestureTiming::kFlick_s;
    steps.push_back({t, 0, 0});
    t += GestureTiming::kCentre_s;
  }
  return steps;
}

}  // namespace sim
