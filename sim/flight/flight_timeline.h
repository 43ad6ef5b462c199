// The moments of a flight that show in its log: bound, motors first running,
// airborne and landed, mode and rate set changes, motor direction changes,
// failsafe and the link coming back. Events only the board or the firmware
// know (start-up checks, arming, blink codes) are added by whoever flies.
#pragma once

#include <vector>

#include "flight/timeline_event.h"
#include "world/flight_log.h"

namespace sim {

struct TimelineThresholds {
  double airborne_m = 0.03;  // above this the craft is in the air
  double landed_m = 0.015;   // below this for `landed_for_s` it is down again
  double landed_for_s = 0.3;
};

std::vector<TimelineEvent> timeline_from_log(const std::vector<LogRow>& rows, const TimelineThresholds& limits = {});

}  // namespace sim
