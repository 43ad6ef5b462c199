#include "world/flight_expectations.h"

namespace sim {

namespace {

struct EventName {
  ExpectedEvent event;
  std::string_view name;
};

constexpr EventName kEventNames[] = {
    {ExpectedEvent::main_loop, "main_loop"},
    {ExpectedEvent::bound, "bound"},
    {ExpectedEvent::armed, "armed"},
    {ExpectedEvent::airborne, "airborne"},
    {ExpectedEvent::landed, "landed"},
    {ExpectedEvent::failsafe, "failsafe"},
    {ExpectedEvent::link_back, "link_back"},
    {ExpectedEvent::blink_code, "blink_code"},
    {ExpectedEvent::calibration_saved, "calibration_saved"},
    {ExpectedEvent::motors_reversed, "motors_reversed"},
    {ExpectedEvent::motors_upright, "motors_upright"},
    {ExpectedEvent::led_pattern, "led_pattern"},
    {ExpectedEvent::crash, "crash"},
};

}  // namespace

std::string_view expected_event_name(ExpectedEvent event) {
  for (const EventName& e : kEventNames)
    if (e.event == event) return e.name;
  return "?";
}

std::optional<ExpectedEvent> expected_event_from_name(std::string_view name) {
  for (const EventName& e : kEventNames)
    if (e.name == name) return e.event;
  return std::nullopt;
}

std::string expected_event_names() {
  std::string out;
  for (const EventName& e : kEventNames) {
    if (!out.empty()) out += ", ";
    out += e.name;
  }
  return out;
}

}  // namespace sim
