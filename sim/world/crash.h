// Ground contact beyond a craft's landing limits.
#pragma once

#include <string>

namespace sim {

struct Crash {
  double time_s = 0;               // when the craft met the ground
  double vertical_speed_m_s = 0;   // downward, at contact
  double horizontal_speed_m_s = 0;
  double tilt_deg = 0;             // from upright
  // "crash: 3.4 m/s down, 0.1 m/s sideways, tilted 4 deg"
  std::string describe() const;
  bool operator==(const Crash&) const = default;
};

}  // namespace sim
