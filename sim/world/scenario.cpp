#include "world/scenario.h"

#include "world/craft_models.h"
#include "world/scenario_keys.h"
#include "world/stick_channel.h"

#include <toml++/toml.h>

#include "world/scenario_overrides.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>

namespace sim {

namespace {

std::string format_number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

std::string one_line(std::string_view text) {
  std::string out(text);
  std::replace(out.begin(), out.end(), '\n', ' ');
  std::replace(out.begin(), out.end(), '\r', ' ');
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

const char* type_name(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::table: return "a table";
    case toml::node_type::array: return "an array";
    case toml::node_type::string: return "a string";
    case toml::node_type::integer: return "an integer";
    case toml::node_type::floating_point: return "a number";
    case toml::node_type::boolean: return "true or false";
    case toml::node_type::date:
    case toml::node_type::time:
    case toml::node_type::date_time: return "a date or time";
    default: return "nothing";
  }
}

// Where a table sits in the file, for messages: "sticks[3]" (counted from 1), "transmitter", or "".
std::string join(const std::string& path, std::string_view key) {
  return path.empty() ? std::string(key) : path + "." + std::string(key);
}

class Reader;

// What all readers of one file share.
struct Source {
  std::string file;

  [[noreturn]] void fail(const toml::source_region& where, const std::string& field, const std::string& what) const {
    unsigned line = where.begin.line ? where.begin.line : 1;
    // Quoted keys and values may hold line breaks; the message stays one line.
    throw ScenarioError(file + ":" + std::to_string(line) + ": " + one_line(field) + ": " + one_line(what));
  }
};

// Reads the values of one table: each key once, every key it does not know an error.
class Reader {
 public:
  // `declared_as`: the table of the key declarations (scenario_keys.h)
  // that hold this table's keys.
  Reader(const Source& source, const toml::table& table, std::string path, std::string declared_as)
      : source_(source), table_(table), path_(std::move(path)), declared_as_(std::move(declared_as)) {}

  const std::string& path() const { return path_; }
  unsigned line() const { return table_.source().begin.line; }

  // Rejects every key not declared for this table, naming the first such key in the file.
  void allow_declared() const {
    const std::vector<std::string_view> known = keys_of_table(declared_as_);
    const toml::key* first = nullptr;
    for (auto&& [key, value] : table_) {
      (void)value;
      if (std::find(known.begin(), known.end(), key.str()) != known.end()) continue;
      if (!first || key.source().begin.line < first->source().begin.line) first = &key;
    }
    if (!first) return;
    std::string list;
    for (std::string_view k : known) {
      if (!list.empty()) list += ", ";
      list += k;
    }
    source_.fail(first->source(), join(path_, first->str()), "unknown key (known here: " + list + ")");
  }

  const toml::node* find(std::string_view key) const { return table_.get(key); }
  bool has(std::string_view key) const { return find(key) != nullptr; }

  [[noreturn]] void fail(std::string_view key, const std::string& what) const {
    const toml::node* node = find(key);
    source_.fail(node ? node->source() : table_.source(), join(path_, key), what);
  }
  [[noreturn]] void fail_table(const std::string& what) const {
    source_.fail(table_.source(), path_.empty() ? "(top level)" : path_, what);
  }

  const ScenarioKey& declared(std::string_view key) const { return scenario_key(declared_as_, key); }

  // A number within its declared range.
  std::optional<double> number(std::string_view key) const {
    const toml::node* node = find(key);
    if (!node) return std::nullopt;
    if (!node->is_number()) fail(key, std::string("expected a number, found ") + type_name(*node));
    double v = node->value<double>().value_or(0.0);
    std::string wrong = declared(key).check(v);
    if (!wrong.empty()) fail(key, wrong);
    return v;
  }
  double required_number(std::string_view key) const {
    auto v = number(key);
    if (!v) fail(key, "missing");
    return *v;
  }
  // A time in the flight: 0 <= t < duration.
  double time_in_flight(std::string_view key, double duration) const {
    const toml::node* node = find(key);
    if (!node) fail(key, "missing");
    if (!node->is_number()) fail(key, std::string("expected a number, found ") + type_name(*node));
    double t = node->value<double>().value_or(0.0);
    if (!std::isfinite(t)) fail(key, "must be a finite number");
    if (t < 0 || t >= duration)
      fail(key, "must be at least 0 and less than the duration (" + format_number(duration) + " s), found " + format_number(t));
    return t;
  }
  // The end of a window that starts at `from`: after it, at most the
  // duration; empty when the key is absent.
  std::optional<double> window_end(std::string_view key, double from, double duration) const {
    auto until = number(key);
    if (until && (*until <= from || *until > duration))
      fail(key, "must be after from (" + format_number(from) + " s) and at most the duration (" + format_number(duration) +
                    " s), found " + format_number(*until));
    return until;
  }
  // An integer within its declared range.
  std::optional<int64_t> integer(std::string_view key) const {
    const toml::node* node = find(key);
    if (!node) return std::nullopt;
    if (!node->is_integer()) fail(key, std::string("expected an integer, found ") + type_name(*node));
    int64_t v = node->value<int64_t>().value_or(0);
    std::string wrong = declared(key).check(static_cast<double>(v));
    if (!wrong.empty()) fail(key, wrong);
    return v;
  }
  std::optional<bool> boolean(std::string_view key) const {
    const toml::node* node = find(key);
    if (!node) return std::nullopt;
    if (!node->is_boolean()) fail(key, std::string("expected true or false, found ") + type_name(*node));
    return node->value<bool>();
  }
  std::optional<std::string> string(std::string_view key) const {
    const toml::node* node = find(key);
    if (!node) return std::nullopt;
    if (!node->is_string()) fail(key, std::string("expected a string, found ") + type_name(*node));
    return node->value<std::string>();
  }
  std::optional<std::array<double, 3>> vector3(std::string_view key) const {
    const toml::node* node = find(key);
    if (!node) return std::nullopt;
    const toml::array* array = node->as_array();
    if (!array || array->size() != 3) fail(key, "expected an array of three numbers [x, y, z]");
    std::array<double, 3> out{};
    for (size_t i = 0; i < 3; ++i) {
      const toml::node& element = *array->get(i);
      if (!element.is_number())
        fail(key, "element " + std::to_string(i + 1) + ": expected a number, found " + type_name(element));
      out[i] = element.value<double>().value_or(0.0);
      std::string wrong = declared(key).check(out[i]);
      if (!wrong.empty()) fail(key, "element " + std::to_string(i + 1) + ": " + wrong);
    }
    return out;
  }
  std::optional<Reader> table(std::string_view key) const {
    const toml::node* node = find(key);
    if (!node) return std::nullopt;
    if (!node->is_table()) fail(key, std::string("expected a table, found ") + type_name(*node));
    return Reader(source_, *node->as_table(), join(path_, key), join(declared_as_, key));
  }
  // An array of tables ([[key]] sections or an array of inline tables).
  std::vector<Reader> tables(std::string_view key) const {
    std::vector<Reader> out;
    const toml::node* node = find(key);
    if (!node) return out;
    const toml::array* array = node->as_array();
    if (!array) fail(key, std::string("expected [[") + std::string(key) + "]] entries, found " + type_name(*node));
    for (size_t i = 0; i < array->size(); ++i) {
      const toml::node& element = *array->get(i);
      std::string path = join(path_, key) + "[" + std::to_string(i + 1) + "]";
      if (!element.is_table()) source_.fail(element.source(), path, std::string("expected a table, found ") + type_name(element));
      out.emplace_back(source_, *element.as_table(), path, join(declared_as_, key));
    }
    return out;
  }

  const toml::table& raw() const { return table_; }

 private:
  const Source& source_;
  const toml::table& table_;
  std::string path_;
  std::string declared_as_;
};

// Times of entries of one list must not go backwards.
class TimeOrder {
 public:
  explicit TimeOrder(std::string what) : what_(std::move(what)) {}
  void check(const Reader& entry, std::string_view key, double t) {
    if (t < last_)
      entry.fail(key, "out of time order: " + format_number(t) + " s comes after " + what_ + " at " + format_number(last_) + " s");
    last_ = t;
  }

 private:
  std::string what_;
  double last_ = -1;
};

// Values for the craft's named parameters (world/craft_models.h): the keys
// of [craft] that are not declared among the scenario's own, and those of
// its sub-tables [craft.motor], [craft.battery], ...
void read_craft_parameters(const Reader& r, const std::string& prefix, CraftStart& out) {
  const std::vector<std::string_view> own = keys_of_table("craft");
  for (auto&& [toml_key, node] : r.raw()) {
    const std::string key(toml_key.str());
    const std::string name = prefix + key;
    if (prefix.empty() && std::find(own.begin(), own.end(), key) != own.end()) continue;
    if (node.is_table()) {
      static const char* const groups[] = {"motor", "battery", "vibration", "sensor", "crash"};
      if (!prefix.empty() ||
          std::find_if(std::begin(groups), std::end(groups), [&](const char* g) { return name == g; }) == std::end(groups))
        r.fail(key, "unknown table (known: motor, battery, vibration, sensor, crash)");
      read_craft_parameters(*r.table(key), name + ".", out);
      continue;
    }
    const CraftParameterInfo* info = find_craft_parameter(name);
    if (!info) {
      std::string known;
      if (prefix.empty())
        for (std::string_view k : own) known += (known.empty() ? "" : ", ") + std::string(k);
      for (const CraftParameterInfo& p : craft_parameter_table()) {
        const std::string n = p.name;
        if (n.rfind(prefix, 0) != 0 || n.find('.', prefix.size()) != std::string::npos) continue;
        known += (known.empty() ? "" : ", ") + n.substr(prefix.size());
      }
      r.fail(key, "unknown key (known here: " + known + ")");
    }
    CraftParameters scratch = default_craft();
    const size_t count = info->values(scratch).size();
    auto value = [&](const toml::node& element, const std::string& where) {
      const double v = element.value<double>().value_or(NAN);
      if (!element.is_number() || !std::isfinite(v) || v < info->min || v > info->max)
        r.fail(key, where + "expected a number between " + format_number(info->min) + " and " +
                              format_number(info->max));
      return v;
    };
    std::vector<double> values;
    if (count == 1) {
      values.push_back(value(node, ""));
    } else {
      const toml::array* array = node.as_array();
      if (!array || array->size() != count) r.fail(key, "expected an array of " + std::to_string(count) + " numbers");
      for (size_t i = 0; i < count; ++i) values.push_back(value(*array->get(i), "element " + std::to_string(i + 1) + ": "));
    }
    out.overrides.emplace_back(name, values);
  }
}

void read_craft(const Reader& r, CraftStart& out) {
  if (auto v = r.number("battery_charge")) out.battery_charge = *v;
  if (auto v = r.vector3("gyro_bias")) out.gyro_bias_counts = *v;
  if (auto v = r.integer("sensor_identity")) out.sensor_identity = static_cast<uint8_t>(*v);
  if (auto v = r.integer("clock_offset_us")) out.clock_offset_us = static_cast<uint32_t>(*v);
  if (auto v = r.number("battery_resistance")) out.battery_resistance_ohm = *v;
  if (auto v = r.number("supply")) out.supply_v = *v;
  if (auto model = r.string("model")) {
    if (!craft_model(*model)) r.fail("model", "unknown craft \"" + *model + "\" (known: " + craft_model_names() + ")");
    out.model = *model;
  }
  read_craft_parameters(r, "", out);
}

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

// [[faults]]: each a kind with its window and the parameters that kind
// takes; the link's faults also become transmitter events.
void read_faults(const Reader& root, double duration, Scenario& out) {
  for (const Reader& f : root.tables("faults")) {
    f.allow_declared();
    auto name = f.string("kind");
    if (!name) f.fail("kind", "missing (the kinds: " + fault_kind_names() + ")");
    const FaultKindInfo* info = fault_kind(*name);
    if (!info) f.fail("kind", "unknown fault \"" + *name + "\" (the kinds: " + fault_kind_names() + ")");
    for (std::string_view key : keys_of_table("faults")) {
      if (key == "kind" || key == "from" || !f.has(key)) continue;
      bool takes = key == "until" ? info->windowed
                                  : std::find(info->parameters.begin(), info->parameters.end(), key) != info->parameters.end();
      if (takes) continue;
      std::string allowed = info->windowed ? "from, until" : "from";
      for (std::string_view p : info->parameters) allowed += ", " + std::string(p);
      f.fail(key, "not a parameter of " + *name + " (it takes: " + allowed + ")");
    }
    FaultEntry e;
    e.kind = info->kind;
    e.from_s = f.time_in_flight("from", duration);
    e.until_s = f.window_end("until", e.from_s, duration);
    auto need = [&](std::string_view key) {
      if (!f.has(key)) f.fail(key, "missing: " + *name + " needs it");
    };
    for (std::string_view p : info->parameters)
      if (p != "gyro_noise" && p != "accel_noise") need(p);
    e.count = static_cast<int>(f.integer("count").value_or(0));
    e.byte = static_cast<int>(f.integer("byte").value_or(0));
    e.pulses = static_cast<int>(f.integer("pulses").value_or(0));
    e.operations = static_cast<int>(f.integer("operations").value_or(0));
    e.channel = static_cast<int>(f.integer("channel").value_or(0));
    e.share = f.number("share").value_or(0);
    e.ms = f.number("ms").value_or(0);
    e.gyro_noise = f.number("gyro_noise").value_or(0);
    e.accel_noise = f.number("accel_noise").value_or(0);
    if (auto c = f.vector3("counts")) e.counts = *c;
    e.function = f.string("function").value_or("");
    out.faults.push_back(e);

    // The link's faults as the transmitter's events: set at from, undone at until.
    auto event_at = [](double at) {
      TransmitterEvent t;
      t.at = at;
      return t;
    };
    TransmitterEvent on = event_at(e.from_s), off = event_at(e.until_s.value_or(duration));
    if (e.kind == FaultKind::transmitter_off) {
      on.powered = false;
      off.powered = true;
    } else if (e.kind == FaultKind::packet_loss) {
      on.packet_loss = e.share;
      off.packet_loss = 0.0;
    } else if (e.kind == FaultKind::bit_errors) {
      on.corruption = e.share;
      off.corruption = 0.0;
    } else {
      continue;
    }
    std::vector<TransmitterEvent>& events = out.transmitter.events;
    events.push_back(on);
    if (e.until_s) events.push_back(off);
    std::stable_sort(events.begin(), events.end(), [](const TransmitterEvent& x, const TransmitterEvent& y) { return x.at < y.at; });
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

// [[expect.events]]: an event that must happen by a time, or must not happen.
EventExpectation read_event_expectation(const Reader& e, double duration) {
  e.allow_declared();
  EventExpectation out;
  auto name = e.string("event");
  if (!name) e.fail("event", "missing");
  auto event = expected_event_from_name(*name);
  if (!event) e.fail("event", "unknown event \"" + *name + "\" (known: " + expected_event_names() + ")");
  out.event = *event;
  if (e.has("after")) out.after_s = e.time_in_flight("after", duration);
  if (auto by = e.number("by")) {
    if (*by <= out.after_s || *by > duration)
      e.fail("by", "must be after `after` (" + format_number(out.after_s) + " s) and at most the duration (" +
                       format_number(duration) + " s), found " + format_number(*by));
    out.by_s = by;
  }
  out.never = e.boolean("never").value_or(false);
  if (!out.never && !out.by_s) e.fail_table("give `by` (the event must happen by then) or `never = true`");
  if (auto code = e.integer("code")) {
    if (out.event != ExpectedEvent::blink_code) e.fail("code", "only for event = \"blink_code\"");
    out.code = static_cast<int>(*code);
  }
  if (auto pattern = e.string("pattern")) {
    if (out.event != ExpectedEvent::led_pattern) e.fail("pattern", "only for event = \"led_pattern\"");
    out.pattern = *pattern;
  }
  if (out.event == ExpectedEvent::led_pattern && out.pattern.empty()) e.fail("pattern", "missing");
  return out;
}

WindowExpectation read_window_expectation(const Reader& w, double duration) {
  w.allow_declared();
  WindowExpectation out;
  out.from_s = w.time_in_flight("from", duration);
  out.until_s = w.required_number("until");
  w.window_end("until", out.from_s, duration);
  out.hover_error_deg = w.number("hover_error_deg");
  out.worst_tilt_deg = w.number("worst_tilt_deg");
  auto low = w.number("altitude_min"), high = w.number("altitude_max");
  if (low || high) {
    out.altitude_m = std::array<double, 2>{low.value_or(-1e9), high.value_or(1e9)};
    if (low && high && *low > *high)
      w.fail("altitude_max", "must be at least altitude_min (" + format_number(*low) + " m), found " + format_number(*high));
  }
  out.rate_error_deg_s = w.vector3("rate_error_deg_s");
  out.battery_above_v = w.number("battery_above");
  if (!out.hover_error_deg && !out.worst_tilt_deg && !out.altitude_m && !out.rate_error_deg_s && !out.battery_above_v)
    w.fail_table("a window needs at least one of hover_error_deg, worst_tilt_deg, altitude_min, altitude_max, "
                 "rate_error_deg_s, battery_above");
  return out;
}

void read_expect(const Reader& r, double duration, FlightExpectations& out) {
  r.allow_declared();
  out.no_crash = r.boolean("no_crash").value_or(false);
  out.worst_tilt_deg = r.number("worst_tilt_deg");
  out.battery_above_v = r.number("battery_above");
  for (const Reader& e : r.tables("events")) out.events.push_back(read_event_expectation(e, duration));
  for (const Reader& w : r.tables("windows")) out.windows.push_back(read_window_expectation(w, duration));
}

// How deep the file nests its tables, judged from the text before the TOML
// library sees it (its reader recurses once per level and a file of dotted
// keys thousands of levels deep runs it out of stack). Each line counts the
// parts of the last [table] header, the separators of the dotted keys on it
// and its inline tables. A dot between digits of a lone number is a decimal
// point; strings and comments count nothing. Returns the first line deeper
// than `limit`, or 0.
unsigned first_line_nested_deeper_than(std::string_view text, int limit) {
  auto is_bare = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '+' || c == '.';
  };
  unsigned line = 1;
  int header_depth = 0, line_depth = 0, open_brackets = 0;
  bool line_start = true, in_header = false;
  size_t i = 0;
  auto skip_string = [&](char quote) {
    bool multi = text.substr(i, 3) == std::string(3, quote);
    i += multi ? 3 : 1;
    while (i < text.size()) {
      char c = text[i];
      if (c == '\\' && quote == '"') {
        i += 2;
        continue;
      }
      if (c == '\n') {
        if (!multi) return;  // an unclosed string; the TOML reader reports it
        ++line;
      }
      if (c == quote && (!multi || text.substr(i, 3) == std::string(3, quote))) {
        i += multi ? 3 : 1;
        return;
      }
      ++i;
    }
  };
  while (i < text.size()) {
    char c = text[i];
    if (c == '\n') {
      ++line;
      line_depth = 0;
      line_start = true;
      in_header = false;
      ++i;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
      continue;
    }
    bool at_line_start = line_start;
    line_start = false;
    if (c == '#') {
      while (i < text.size() && text[i] != '\n') ++i;
      continue;
    }
    if (c == '"' || c == '\'') {
      skip_string(c);
      continue;
    }
    if (c == '[' && at_line_start && open_brackets == 0) {
      in_header = true;
      header_depth = 1;
      i += text.substr(i, 2) == "[[" ? 2 : 1;
      continue;
    }
    if (is_bare(c)) {
      size_t end = i;
      int dots = 0;
      bool digit = false, number_like = true;
      for (; end < text.size() && is_bare(text[end]); ++end) {
        char b = text[end];
        if (b == '.') ++dots;
        if (std::isdigit(static_cast<unsigned char>(b))) digit = true;
        else if (b != '.' && b != '_' && b != '+' && b != '-' && b != 'e' && b != 'E') number_like = false;
      }
      if (!(dots == 1 && digit && number_like)) (in_header ? header_depth : line_depth) += dots;
      i = end;
    } else {
      if (c == '{') ++line_depth;
      if (c == '[' || c == '{') ++open_brackets;
      if ((c == ']' || c == '}') && open_brackets > 0 && !in_header) --open_brackets;
      if (c == ']' && in_header) in_header = false;
      ++i;
    }
    if (header_depth + line_depth > limit) return line;
  }
  return 0;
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

  if (auto craft = root.table("craft")) read_craft(*craft, s.start);
  if (auto tx = root.table("transmitter")) read_transmitter(*tx, s.duration_s, s.transmitter);
  if (auto pilot = root.table("pilot")) read_pilot(*pilot, s);
  read_sticks(root, s.duration_s, s.sticks);
  read_switches(root, s.duration_s, s.switches);
  read_altitude_hold(root, s.duration_s, s.altitude_hold);
  read_gestures(root, s.duration_s, s);
  read_disturbances(root, s.duration_s, s.disturbances);
  read_power_cycles(root, s.duration_s, s.power_cycles);
  read_faults(root, s.duration_s, s);
  if (auto firmware = root.table("firmware")) read_firmware(*firmware, s.firmware);
  if (auto expect = root.table("expect")) read_expect(*expect, s.duration_s, s.expect);
  add_warnings(root, source, s);
  merge_gestures(root, s);
  return s;
}

Scenario load_scenario(const std::string& path, const std::vector<ScenarioOverride>& overrides) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ScenarioError(path + ": cannot be read: " + std::strerror(errno));
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw ScenarioError(path + ": cannot be read");
  return parse_scenario(text.str(), path, overrides);
}

}  // namespace sim
