// One stick's keyframes as the pilot plays them: each keyframe steps the
// stick at its time, or with a ramp moves it linearly from the stick's
// previous keyframe (or from rest at 0 s); before the first keyframe the
// stick rests.
#pragma once

#include <vector>

namespace sim {

class StickChannel {
 public:
  explicit StickChannel(double rest) : rest_(rest) {}
  void add(double at, double value, bool ramp) { points_.push_back({at, value, ramp}); }
  // The stick's position at time t.
  double at(double t) const {
    double value = rest_, since = 0;
    for (const Point& p : points_) {
      if (p.at > t) {
        if (!p.ramp) break;
        double span = p.at - since;
        return span > 0 ? value + (p.value - value) * (t - since) / span : p.value;
      }
      value = p.value;
      since = p.at;
    }
    return value;
  }

 private:
  struct Point {
    double at;
    double value;
    bool ramp;
  };
  double rest_;
  std::vector<Point> points_;
};

}  // namespace sim
