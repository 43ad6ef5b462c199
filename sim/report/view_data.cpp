#include "report/view_data.h"

#include <nlohmann/json.hpp>

#include "report/row_fields.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace sim {

namespace {

// Ordered: a frame's fields keep the table's order.
using Json = nlohmann::ordered_json;

const std::vector<RowField>& fields() {
  static const std::vector<RowField> table = [] {
    std::vector<RowField> f;
    add_fields(f, {"t"}, [](const LogRow& r, size_t) { return r.t_s; }, 3);
    add_fields(f, {"x", "y"}, [](const LogRow& r, size_t i) { return r.position_m[i]; }, 4);
    add_fields(f, {"alt"}, [](const LogRow& r, size_t) { return r.altitude_m; }, 4);
    add_fields(f, {"roll", "pitch", "yaw"}, [](const LogRow& r, size_t i) { return r.attitude_deg[i]; }, 3);
    add_fields(f, {"duty0", "duty1", "duty2", "duty3"}, [](const LogRow& r, size_t i) { return r.motor_duty[i]; }, 3);
    add_fields(f, {"dir0", "dir1", "dir2", "dir3"}, [](const LogRow& r, size_t i) { return double(r.motor_direction[i]); }, 0);
    add_fields(f, {"led1"}, [](const LogRow& r, size_t) { return double(r.led1); }, 0);
    add_fields(f, {"led2"}, [](const LogRow& r, size_t) { return double(r.led2); }, 0);
    add_fields(f, {"stick_roll", "stick_pitch", "stick_yaw", "stick_throttle"},
               [](const LogRow& r, size_t i) { return r.sticks[i]; }, 3);
    add_fields(f, {"level", "high_rate", "headless", "return_home"},
               [](const LogRow& r, size_t i) { return double(r.switches[i]); }, 0);
    add_fields(f, {"battery_v"}, [](const LogRow& r, size_t) { return r.battery_v; }, 3);
    add_fields(f, {"rxmode"}, [](const LogRow& r, size_t) { return double(r.rxmode); }, 0);
    add_fields(f, {"failsafe"}, [](const LogRow& r, size_t) { return double(r.failsafe); }, 0);
    return f;
  }();
  return table;
}

// The field's value of `row` as JSON: an integer, or the number rounded to
// the field's places (nlohmann writes the shortest text that reads back as
// that double, so 0.25 stays "0.25"). Adding 0.0 turns -0 into 0.
Json field_value(const RowField& f, const LogRow& row) {
  double v = f.value(row, f.index);
  if (f.places == 0) return static_cast<long long>(std::llround(v));
  double scale = std::pow(10.0, f.places);
  return std::round(v * scale) / scale + 0.0;
}

// The event kinds by the names the page tells them apart with.
const char* kind_name(EventKind kind) {
  switch (kind) {
    case EventKind::main_loop_running: return "main_loop_running";
    case EventKind::binding: return "binding";
    case EventKind::bound: return "bound";
    case EventKind::link_lost: return "link_lost";
    case EventKind::link_back: return "link_back";
    case EventKind::armed: return "armed";
    case EventKind::motors_running: return "motors_running";
    case EventKind::airborne: return "airborne";
    case EventKind::landed: return "landed";
    case EventKind::direction_change: return "direction_change";
    case EventKind::mode_change: return "mode_change";
    case EventKind::rate_set: return "rate_set";
    case EventKind::led_pattern: return "led_pattern";
    case EventKind::blink_code: return "blink_code";
    case EventKind::calibration_erased: return "calibration_erased";
    case EventKind::calibration_written: return "calibration_written";
    case EventKind::power_off: return "power_off";
    case EventKind::power_on_again: return "power_on_again";
    case EventKind::crash: return "crash";
  }
  return "unknown";
}

Json frame_object(const LogRow& row) {
  Json frame = Json::object();
  for (const RowField& f : fields()) frame[f.name] = field_value(f, row);
  return frame;
}

Json event_object(const TimelineEvent& event) {
  return {{"t", std::round(event.t_s * 1000.0) / 1000.0 + 0.0}, {"kind", kind_name(event.kind)}, {"text", event.describe()}};
}

Json flight_object(const ViewFlight& flight) {
  return {{"name", flight.name}, {"description", flight.description}, {"engine", flight.engine}};
}

// Text that is not valid UTF-8 (a scenario name from a file) is written
// with the replacement character rather than refused.
std::string dump(const Json& json) { return json.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace

const std::vector<std::string>& view_frame_fields() {
  static const std::vector<std::string> names = field_names(fields());
  return names;
}

std::string view_frame_json(const LogRow& row) { return dump(frame_object(row)); }

std::string view_event_json(const TimelineEvent& event) { return dump(event_object(event)); }

std::string view_flight_json(const ViewFlight& flight) { return dump(flight_object(flight)); }

std::vector<LogRow> view_rows(const std::vector<LogRow>& rows, double step_s) {
  std::vector<LogRow> kept;
  // Half a millisecond of slack: rows a step apart on the board's clock
  // may differ from it by rounding.
  const double slack_s = 0.0005;
  for (size_t i = 0; i < rows.size(); ++i) {
    bool last = i + 1 == rows.size();
    if (kept.empty() || last || rows[i].t_s >= kept.back().t_s + step_s - slack_s) kept.push_back(rows[i]);
  }
  return kept;
}

std::string view_recording_json(const ViewFlight& flight, const std::vector<LogRow>& rows,
                                const std::vector<TimelineEvent>& events, double step_s) {
  std::vector<LogRow> kept = view_rows(rows, step_s);
  Json columns = Json::object();
  for (const RowField& f : fields()) {
    Json column = Json::array();
    for (const LogRow& row : kept) column.push_back(field_value(f, row));
    columns[f.name] = std::move(column);
  }
  std::vector<TimelineEvent> in_order = events;
  std::stable_sort(in_order.begin(), in_order.end(),
                   [](const TimelineEvent& a, const TimelineEvent& b) { return a.t_s < b.t_s; });
  Json timeline = Json::array();
  for (const TimelineEvent& e : in_order) timeline.push_back(event_object(e));
  return dump({{"flight", flight_object(flight)}, {"frames", std::move(columns)}, {"events", std::move(timeline)}});
}

}  // namespace sim
