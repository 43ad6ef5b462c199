#include "flight/live_scenario.h"

#include <toml++/toml.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "world/scenario_overrides.h"

namespace sim {

namespace {

toml::array number_list(const std::array<double, 3>& values) {
  toml::array list;
  for (double v : values) list.push_back(v);
  return list;
}

// The scenario's own link events without their power, which the live pilot
// gave instead; each as a table with its time.
std::vector<toml::table> link_events(const toml::table& document) {
  std::vector<toml::table> events;
  const toml::array* list = document.at_path("transmitter.events").as_array();
  if (!list) return events;
  for (const toml::node& node : *list) {
    const toml::table* event = node.as_table();
    if (!event) continue;
    toml::table copy = *event;
    copy.erase("power");
    if (copy.size() > 1) events.push_back(std::move(copy));
  }
  return events;
}

// The text on one line, for a comment.
std::string one_line(std::string text) {
  std::replace_if(text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
  return text;
}

double at_of(const toml::table& t) { return t["at"].value<double>().value_or(0.0); }

void write_pilot(toml::table& document, const std::vector<PilotChange>& changes, double duration) {
  toml::array sticks, switches;
  std::vector<toml::table> events = link_events(document);
  std::optional<PilotControls> before;
  for (const PilotChange& change : changes) {
    if (change.t_s >= duration) break;
    const StickState& s = change.controls.sticks;
    const StickState* was = before ? &before->sticks : nullptr;
    toml::table stick{{"at", change.t_s}};
    if (!was || was->roll != s.roll) stick.insert("roll", s.roll);
    if (!was || was->pitch != s.pitch) stick.insert("pitch", s.pitch);
    if (!was || was->yaw != s.yaw) stick.insert("yaw", s.yaw);
    if (!was || was->throttle != s.throttle) stick.insert("throttle", s.throttle);
    if (stick.size() > 1) sticks.push_back(std::move(stick));
    toml::table flip{{"at", change.t_s}};
    if (!was || was->level != s.level) flip.insert("level", s.level);
    if (!was || was->high_rate != s.high_rate) flip.insert("high_rate", s.high_rate);
    if (!was || was->headless != s.headless) flip.insert("headless", s.headless);
    if (!was || was->return_home != s.return_home) flip.insert("return_home", s.return_home);
    if (flip.size() > 1) switches.push_back(std::move(flip));
    // The transmitter starts off; every switching of it is an event.
    const bool was_on = before && before->transmitter_on;
    if (change.controls.transmitter_on != was_on)
      events.push_back(toml::table{{"at", change.t_s}, {"power", change.controls.transmitter_on ? "on" : "off"}});
    before = change.controls;
  }
  std::stable_sort(events.begin(), events.end(),
                   [](const toml::table& a, const toml::table& b) { return at_of(a) < at_of(b); });

  toml::table transmitter{{"power_on", false}};
  if (!events.empty()) {
    toml::array list;
    for (toml::table& e : events) list.push_back(std::move(e));
    transmitter.insert("events", std::move(list));
  }
  document.insert_or_assign("transmitter", std::move(transmitter));
  if (!sticks.empty()) document.insert_or_assign("sticks", std::move(sticks));
  if (!switches.empty()) document.insert_or_assign("switches", std::move(switches));
}

void drop_transmitter_off_faults(toml::table& document) {
  toml::array* faults = document["faults"].as_array();
  if (!faults) return;
  for (size_t i = faults->size(); i-- > 0;) {
    const toml::table* f = (*faults)[i].as_table();
    if (f && (*f)["kind"].value<std::string>() == "transmitter_off") faults->erase(faults->begin() + static_cast<long>(i));
  }
  if (faults->empty()) document.erase("faults");
}

}  // namespace

std::string live_scenario_text(const LiveFlightSource& source, const FlightRecord& record) {
  toml::table document;
  try {
    document = toml::parse(scenario_text(source.path), source.path);
  } catch (const toml::parse_error& e) {
    throw ScenarioError(source.path + ": cannot be read again: " + std::string(e.description()));
  }
  apply_overrides(document, source.overrides, source.path);
  const Scenario& flown = source.flown;

  for (const char* key : {"name", "sticks", "switches", "altitude_hold", "gestures", "expect", "pilot"})
    document.erase(key);
  drop_transmitter_off_faults(document);
  // A flight the pilot ended early lasts until the end of its last row's millisecond.
  const bool ended_early = record.duration_s + 1e-9 < flown.duration_s;
  const double duration = ended_early ? record.duration_s + 0.0005 : flown.duration_s;
  const std::string from = one_line(flown.name);
  document.insert_or_assign("description",
                            "Flown live from " + from + " (" + std::filesystem::path(source.path).filename().string() + ")");
  document.insert_or_assign("duration", duration);
  document.insert_or_assign("seed", static_cast<int64_t>(flown.seed));
  // What the tool's own options may have changed.
  if (!document["craft"].is_table()) document.insert_or_assign("craft", toml::table{});
  toml::table& craft = *document["craft"].as_table();
  craft.insert_or_assign("gyro_bias", number_list(flown.start.gyro_bias_counts));
  if (flown.start.supply_v) craft.insert_or_assign("supply", *flown.start.supply_v);
  write_pilot(document, record.pilot_changes, duration);

  std::ostringstream text;
  text << "# " << from << ", flown live: the pilot's sticks, switches and transmitter power as they\n"
       << "# changed, each at the flight time it took effect. Flown again without --live it gives the same\n"
       << "# log. The pilot's own sections of " << from << " and its expectations are left out.\n\n"
       << toml::toml_formatter(document) << "\n";
  return text.str();
}

}  // namespace sim
