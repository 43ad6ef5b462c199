#include "flight/timeline_event.h"

#include <cstdio>

namespace sim {

std::string TimelineEvent::describe() const {
  switch (kind) {
    case EventKind::main_loop_running: return "start-up checks passed, main loop running";
    case EventKind::binding: return "binding";
    case EventKind::bound: return "bound";
    case EventKind::link_lost: return "failsafe: link lost, motors off";
    case EventKind::link_back: return "link back";
    case EventKind::armed: return "armed (throttle stick above centre)";
    case EventKind::motors_running: return "motors running";
    case EventKind::airborne: return "airborne";
    case EventKind::landed: return "landed";
    case EventKind::direction_change:
      return number() == 1 ? "motor direction: upright" : "motor direction: reversed for inverted flight";
    case EventKind::mode_change: return number() ? "level mode" : "rate mode";
    case EventKind::rate_set: return number() ? "high rate set" : "normal rate set";
    case EventKind::led_pattern: return "LEDs: " + leds().describe();
    case EventKind::blink_code: return "blink code " + std::to_string(number());
    case EventKind::calibration_erased: return "calibration page erased for a new record";
    case EventKind::calibration_written: return "calibration record written (save number " + std::to_string(number()) + ")";
    case EventKind::power_off: return "power off";
    case EventKind::power_on_again: return "power on again";
    case EventKind::crash: return crash().describe();
  }
  return "?";
}

std::string Probe::describe() const {
  std::string out = name + ":";
  for (double v : value) {
    char buf[32];
    std::snprintf(buf, sizeof buf, " %g", v);
    out += buf;
  }
  return out;
}

}  // namespace sim
