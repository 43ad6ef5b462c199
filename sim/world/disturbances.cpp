#include "world/disturbances.h"

#include <algorithm>

namespace sim {

Disturbances::Push Disturbances::over(double from_s, double to_s) const {
  Push push;
  const double interval = to_s - from_s;
  if (!(interval > 0)) return push;
  for (const DisturbancePulse& pulse : pulses_) {
    const double overlap =
        std::min(to_s, pulse.start_s + pulse.duration_s) - std::max(from_s, pulse.start_s);
    if (overlap <= 0) continue;
    const double share = overlap / interval;
    push.force_world_n += pulse.force_world_n * share;
    push.torque_body_nm += pulse.torque_body_nm * share;
  }
  return push;
}

}  // namespace sim
