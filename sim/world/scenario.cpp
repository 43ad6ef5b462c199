#include "world/scenario.h"

#include "world/craft_models.h"
#include "world/scenario_keys.h"
#include "world/scenario_reader.h"
#include "world/scenario_sections.h"
#include "world/stick_channel.h"
#include "world/text_file.h"

#include <toml++/toml.h>

#include "world/scenario_overrides.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <initializer_list>

namespace sim {

namespace {

using namespace scenario_file;

void read_transmitter(const Reader& r, double duration, TransmitterPlan& out) {
  r.allow_declared();
  if (const toml::node* node = r.find("power_on")) {
    if (node->is_boolean()) {
      if (node->value<bool>().value_or(true)) r.fail("power_on", "give the time in seconds, or false for a transmitter never switched on");
      out.power_on_s.reset();
    } else {
      out.power_on_s = r.time_in_flight("power_on", duration);
    }
  }
  TimeOrder order("the event before");
  for (const Reader& e : r.tables("events")) {
    e.allow_declared();
    TransmitterEvent event;
    event.at = e.time_in_flight("at", duration);
    order.check(e, "at", event.at);
    if (auto power = e.string("power")) {
      if (*power == "on") event.powered = true;
      else if (*power == "off") event.powered = false;
      else e.fail("power", "must be \"on\" or \"off\", found \"" + *power + "\"");
    }
    event.packet_loss = e.number("packet_loss");
    event.corruption = e.number("corruption");
    event.wrong_checksum = e.boolean("wrong_checksum");
    if (!event.powered && !event.packet_loss && !event.corruption && !event.wrong_checksum)
      e.fail_table("an event needs at least one of power, packet_loss, corruption, wrong_checksum");
    out.events.push_back(event);
  }
}

void read_pilot(const Reader& r, Scenario& out) {
  r.allow_declared();
  if (auto v = r.number("hover_command")) out.hover_command = *v;
}

void read_sticks(const Reader& root, double duration, std::vector<StickKeyframe>& out) {
  TimeOrder order("the keyframe before");
  for (const Reader& k : root.tables("sticks")) {
    k.allow_declared();
    StickKeyframe key;
    key.at = k.time_in_flight("at", duration);
    order.check(k, "at", key.at);
    key.roll = k.number("roll");
    key.pitch = k.number("pitch");
    key.yaw = k.number("yaw");
    key.throttle = k.number("throttle");
    key.ramp = k.boolean("ramp").value_or(false);
    if (!key.roll && !key.pitch && !key.yaw && !key.throttle)
      k.fail_table("a keyframe needs at least one of roll, pitch, yaw, throttle");
    out.push_back(key);
  }
}

void read_switches(const Reader& root, double duration, std::vector<SwitchKeyframe>& out) {
  TimeOrder order("the keyframe before");
  for (const Reader& k : root.tables("switches")) {
    k.allow_declared();
    SwitchKeyframe key;
    key.at = k.time_in_flight("at", duration);
    order.check(k, "at", key.at);
    key.level = k.boolean("level");
    key.high_rate = k.boolean("high_rate");
    key.headless = k.boolean("headless");
    key.return_home = k.boolean("return_home");
    if (!key.level && !key.high_rate && !key.headless && !key.return_home)
      k.fail_table("a keyframe needs at least one of level, high_rate, headless, return_home");
    out.push_back(key);
  }
}

void read_altitude_hold(const Reader& root, double duration, std::vector<AltitudeHoldSegment>& out) {
  double last_until = 0;
  for (const Reader& s : root.tables("altitude_hold")) {
    s.allow_declared();
    AltitudeHoldSegment seg;
    seg.from = s.time_in_flight("from", duration);
    seg.until = s.required_number("until");
    s.window_end("until", seg.from, duration);
    if (!out.empty() && seg.from < last_until)
      s.fail("from", "overlaps the segment before, which holds until " + format_number(last_until) + " s");
    auto altitude = s.number("altitude");
    if (!altitude) s.fail("altitude", "missing");
    seg.altitude_m = *altitude;
    if (s.has("climb_rate")) {
      seg.climb_rate_m_s = s.required_number("climb_rate");
    }
    seg.inverted = s.boolean("inverted").value_or(false);
    last_until = seg.until;
    out.push_back(seg);
  }
}

void read_gestures(const Reader& root, double duration, Scenario& out) {
  double last_end = -1;
  for (const Reader& g : root.tables("gestures")) {
    g.allow_declared();
    GestureEntry entry;
    entry.at = g.time_in_flight("at", duration);
    auto name = g.string("gesture");
    if (!name) g.fail("gesture", "missing");
    auto gesture = gesture_from_name(*name);
    if (!gesture) g.fail("gesture", "unknown gesture \"" + *name + "\" (known: " + gesture_names() + ")");
    entry.gesture = *gesture;
    double end = entry.at + GestureTiming::kLength_s;
    if (end > duration)
      g.fail("at", "the gesture takes " + format_number(GestureTiming::kLength_s) + " s and would end after the flight (" +
                       format_number(duration) + " s)");
    if (entry.at < last_end) g.fail("at", "overlaps the gesture before, which lasts until " + format_number(last_end) + " s");
    for (const AltitudeHoldSegment& seg : out.altitude_hold)
      if (entry.at < seg.until && end > seg.from)
        g.fail("at", "a gesture is made on the ground, but the altitude hold from " + format_number(seg.from) + " s to " +
                         format_number(seg.until) + " s overlaps it");
    last_end = end;
    out.gestures.push_back(entry);
  }
}

void read_disturbances(const Reader& root, double duration, std::vector<Disturbance>& out) {
  for (const Reader& d : root.tables("disturbances")) {
    d.allow_declared();
    Disturbance dist;
    dist.at = d.time_in_flight("at", duration);
    dist.duration_s = d.required_number("duration");
    auto torque = d.vector3("torque");
    auto force = d.vector3("force");
    if (!torque && !force) d.fail_table("a disturbance needs a torque or a force");
    if (torque) dist.torque_nm = *torque;
    if (force) dist.force_n = *force;
    out.push_back(dist);
  }
}

// [wind]: the mean wind, the turbulence's strength and the gusts (world/wind.h).
void read_wind(const Reader& r, double duration, WindSettings& out) {
  r.allow_declared();
  if (auto v = r.vector3("velocity")) out.mean_m_s = *v;
  if (auto v = r.number("turbulence")) out.turbulence_m_s = *v;
  for (const Reader& g : r.tables("gusts")) {
    g.allow_declared();
    WindGust gust;
    gust.at = g.time_in_flight("at", duration);
    gust.duration_s = g.required_number("duration");
    auto peak = g.vector3("velocity");
    if (!peak) g.fail("velocity", "missing");
    gust.peak_m_s = *peak;
    out.gusts.push_back(gust);
  }
}

void read_power_cycles(const Reader& root, double duration, std::vector<PowerCycle>& out) {
  double last_on = -1;
  for (const Reader& p : root.tables("power_cycles")) {
    p.allow_declared();
    PowerCycle cycle;
    cycle.at = p.time_in_flight("at", duration);
    if (cycle.at < last_on)
      p.fail("at", "comes before the board is back on from the power cycle before (" + format_number(last_on) + " s)");
    cycle.off_for_s = p.required_number("off_for");
    last_on = cycle.at + cycle.off_for_s;
    out.push_back(cycle);
  }
}

// [firmware]: values for the firmware's tunable globals, in their declared order.
void read_firmware(const Reader& r, std::vector<FirmwareSetting>& out) {
  r.allow_declared();
  for (std::string_view name : keys_of_table("firmware")) {
    auto v = r.vector3(name);
    if (!v) continue;
    FirmwareSetting setting{std::string(name), {}};
    for (double x : *v) setting.values.push_back(static_cast<float>(x));
    out.push_back(setting);
  }
}

// What a file asks for that the firmware cannot do as written: sticks that
// move while it calibrates its gyro after a power-on (it reads no packets
// then), and a gesture made with the throttle away from idle (the firmware
// reads gestures only while its motors idle).
void add_warnings(const Reader& root, const Source& source, Scenario& out) {
  std::vector<Reader> keys = root.tables("sticks");
  std::vector<double> power_ons{0.0};
  for (const PowerCycle& cycle : out.power_cycles) power_ons.push_back(cycle.at + cycle.off_for_s);
  auto calibrating = [&](double from, double until) {
    for (double on : power_ons)
      if (from < on + kGyroCalibrationEnds_s && until >= on) return on;
    return -1.0;
  };
  struct Stick {
    const char* name;
    std::optional<double> StickKeyframe::*value;
    double rest;
  };
  const Stick sticks[] = {{"roll", &StickKeyframe::roll, 0.0},
                          {"pitch", &StickKeyframe::pitch, 0.0},
                          {"yaw", &StickKeyframe::yaw, 0.0},
                          {"throttle", &StickKeyframe::throttle, 0.5}};
  for (const Stick& stick : sticks) {
    double value = stick.rest, since = 0;
    for (size_t i = 0; i < out.sticks.size(); ++i) {
      const StickKeyframe& key = out.sticks[i];
      if (!(key.*stick.value)) continue;
      double to = *(key.*stick.value);
      double from_t = key.ramp ? since : key.at;
      double on = to != value ? calibrating(from_t, key.at) : -1.0;
      if (on >= 0) {
        std::string field = keys[i].path() + "." + stick.name;
        std::string how = key.ramp ? "its ramp moves the stick from " + format_number(from_t) + " s" : "it moves the stick";
        out.warnings.push_back(source.file + ":" + std::to_string(keys[i].line()) + ": " + field + ": " + how +
                               ", while the firmware calibrates its gyro after the power-on at " + format_number(on) +
                               " s (until about " + format_number(on + kGyroCalibrationEnds_s) +
                               " s) and reads no sticks; start it later");
      }
      value = to;
      since = key.at;
    }
  }

  StickChannel throttle(0.5);
  for (const StickKeyframe& key : out.sticks)
    if (key.throttle) throttle.add(key.at, *key.throttle, key.ramp);
  std::vector<Reader> gestures = root.tables("gestures");
  for (size_t i = 0; i < out.gestures.size(); ++i) {
    const GestureEntry& g = out.gestures[i];
    double worst = 0.5;
    const int samples = static_cast<int>(GestureTiming::kLength_s * 100);  // every 10 ms
    for (int k = 0; k <= samples; ++k) {
      double t = g.at + GestureTiming::kLength_s * k / samples;
      if (std::fabs(throttle.at(t) - 0.5) > std::fabs(worst - 0.5)) worst = throttle.at(t);
    }
    if (std::fabs(worst - 0.5) > kIdleThrottleBand)
      out.warnings.push_back(source.file + ":" + std::to_string(gestures[i].line()) + ": " + gestures[i].path() +
                             ": the throttle stick is at " + format_number(worst) +
                             " during the gesture; the firmware reads gestures only while the motors idle (throttle "
                             "within " + format_number(kIdleThrottleBand) + " of centre, 0.5)");
  }
}

// The gesture positions become roll and pitch keyframes; no hand-written
// roll or pitch keyframe may fall inside a gesture. The gesture ends with
// both sticks centred, and a ramp after it starts from there.
void merge_gestures(const Reader& root, Scenario& out) {
  if (out.gestures.empty()) return;
  std::vector<Reader> keys = root.tables("sticks");
  for (size_t i = 0; i < out.sticks.size(); ++i) {
    const StickKeyframe& key = out.sticks[i];
    if (!key.roll && !key.pitch) continue;
    for (const GestureEntry& g : out.gestures) {
      double end = g.at + GestureTiming::kLength_s;
      if (key.at >= g.at && key.at < end)
        keys[i].fail("at", "sets roll or pitch during the \"" + std::string(gesture_name(g.gesture)) + "\" gesture from " +
                               format_number(g.at) + " s to " + format_number(end) + " s");
    }
  }
  // Gesture keyframes first, so that a hand-written keyframe at the same
  // moment as a gesture's end wins.
  std::vector<StickKeyframe> merged;
  for (const GestureEntry& g : out.gestures) {
    for (const GestureStep& step : gesture_steps(g.gesture)) {
      StickKeyframe key;
      key.at = g.at + step.at;
      key.roll = step.roll;
      key.pitch = step.pitch;
      merged.push_back(key);
    }
    StickKeyframe end;
    end.at = g.at + GestureTiming::kLength_s;
    end.roll = 0.0;
    end.pitch = 0.0;
    merged.push_back(end);
  }
  merged.insert(merged.end(), out.sticks.begin(), out.sticks.end());
  std::stable_sort(merged.begin(), merged.end(),
                   [](const StickKeyframe& a, const StickKeyframe& b) { return a.at < b.at; });
  out.sticks = std::move(merged);
}

std::string default_name(const std::string& name_for_errors) {
  std::filesystem::path p(name_for_errors);
  return p.extension() == ".toml" ? p.stem().string() : p.filename().string();
}

}  // namespace

Scenario parse_scenario(const std::string& text, const std::string& name_for_errors,
                        const std::vector<ScenarioOverride>& overrides) {
  Source source{name_for_errors};
  // The TOML library's character tables run into undefined behaviour on some
  // characters beyond ASCII; scenario files are plain ASCII.
  for (size_t i = 0; i < text.size(); ++i) {
    if (static_cast<unsigned char>(text[i]) >= 0x80) {
      unsigned line = 1 + static_cast<unsigned>(std::count(text.begin(), text.begin() + static_cast<long>(i), '\n'));
      throw ScenarioError(one_line(name_for_errors) + ":" + std::to_string(line) +
                          ": syntax: a character beyond ASCII; scenario files are plain ASCII");
    }
  }
  if (unsigned line = first_line_nested_deeper_than(text, kMaxScenarioNesting))
    throw ScenarioError(one_line(name_for_errors) + ":" + std::to_string(line) + ": syntax: tables nested more than " +
                        std::to_string(kMaxScenarioNesting) + " levels deep");
  toml::table document;
  try {
    document = toml::parse(text, name_for_errors);
  } catch (const toml::parse_error& e) {
    source.fail(e.source(), "syntax", one_line(e.description()));
  }
  apply_overrides(document, overrides, one_line(name_for_errors));
  Reader root(source, document, "", "");
  root.allow_declared();

  Scenario s;
  s.name = root.string("name").value_or(default_name(name_for_errors));
  if (s.name.empty()) root.fail("name", "must not be empty");
  s.description = root.string("description").value_or("");
  s.duration_s = root.required_number("duration");
  if (auto seed = root.integer("seed")) s.seed = static_cast<uint32_t>(*seed);
  s.end_after_blink_s = root.number("end_after_blink");
  if (auto row = root.table("fault_row")) read_fault_row(*row, s);
  if (auto page = root.table("calibration_page")) read_calibration_page(*page, s);

  if (auto craft = root.table("craft")) read_craft(*craft, s.start);
  if (auto tx = root.table("transmitter")) read_transmitter(*tx, s.duration_s, s.transmitter);
  if (auto pilot = root.table("pilot")) read_pilot(*pilot, s);
  read_sticks(root, s.duration_s, s.sticks);
  read_switches(root, s.duration_s, s.switches);
  read_altitude_hold(root, s.duration_s, s.altitude_hold);
  read_gestures(root, s.duration_s, s);
  read_disturbances(root, s.duration_s, s.disturbances);
  if (auto wind = root.table("wind")) read_wind(*wind, s.duration_s, s.wind);
  read_power_cycles(root, s.duration_s, s.power_cycles);
  read_faults(root, s.duration_s, s);
  if (auto firmware = root.table("firmware")) read_firmware(*firmware, s.firmware);
  if (auto expect = root.table("expect")) read_expect(*expect, s.duration_s, s.expect);
  add_warnings(root, source, s);
  merge_gestures(root, s);
  return s;
}

std::string scenario_text(const std::string& path) {
  try {
    return read_text_file(path);
  } catch (const FileUnreadable& e) {
    throw ScenarioError(e.what());
  }
}

Scenario load_scenario(const std::string& path, const std::vector<ScenarioOverride>& overrides) {
  return parse_scenario(scenario_text(path), path, overrides);
}

}  // namespace sim
