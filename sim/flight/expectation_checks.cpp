#include "flight/expectation_checks.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "flight/flight_queries.h"
#include "flight/flight_summary.h"

namespace sim {

namespace {

// Assumed until the craft model reports its own touchdowns: a touchdown
// faster than this, or this far off upright, is a crash.
constexpr double kAirborne_m = 0.03;
constexpr double kNoData = std::numeric_limits<double>::infinity();

std::string number(double v, int decimals) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

std::string seconds_text(double t) { return number(t, 3) + " s"; }
std::string limit_s(double t) { return number(t, 2) + " s"; }

// The kind of timeline event that marks each expected event, and what its
// payload must hold.
std::optional<TimelineEvent> first_of_kind(const FlightRecord& r, const EventExpectation& e) {
  auto number_is = [&](EventKind kind, int n) {
    return first(r, kind, e.after_s, [n](const TimelineEvent& ev) { return ev.number() == n; });
  };
  switch (e.event) {
    case ExpectedEvent::main_loop: return first(r, EventKind::main_loop_running, e.after_s);
    case ExpectedEvent::bound: return first(r, EventKind::bound, e.after_s);
    case ExpectedEvent::armed: return first(r, EventKind::armed, e.after_s);
    case ExpectedEvent::airborne: return first(r, EventKind::airborne, e.after_s);
    case ExpectedEvent::landed: return first(r, EventKind::landed, e.after_s);
    case ExpectedEvent::failsafe: return first(r, EventKind::link_lost, e.after_s);
    case ExpectedEvent::link_back: return first(r, EventKind::link_back, e.after_s);
    case ExpectedEvent::blink_code:
      if (e.code) return number_is(EventKind::blink_code, *e.code);
      return first(r, EventKind::blink_code, e.after_s);
    case ExpectedEvent::calibration_saved: return first(r, EventKind::calibration_written, e.after_s);
    case ExpectedEvent::motors_reversed: return number_is(EventKind::direction_change, -1);
    case ExpectedEvent::motors_upright: return number_is(EventKind::direction_change, 1);
    case ExpectedEvent::led_pattern:
      return first_leds(r, [&](const LedPattern& p) { return p.describe() == e.pattern; }, e.after_s);
    case ExpectedEvent::crash: break;
  }
  return std::nullopt;
}

std::string event_words(const EventExpectation& e) {
  std::string out(expected_event_name(e.event));
  if (e.code) out += " " + std::to_string(*e.code);
  if (!e.pattern.empty()) out += " \"" + e.pattern + "\"";
  return out;
}

ExpectationResult check_event(const FlightRecord& r, const EventExpectation& e) {
  ExpectationResult out;
  std::optional<double> at = first_expected_event(r, e);
  std::string span = e.after_s > 0 ? " after " + limit_s(e.after_s) : "";
  if (at) out.value = *at;
  out.measured = at ? seconds_text(*at) : "never";
  if (e.never) {
    bool counted = at && (!e.by_s || *at <= *e.by_s);
    out.what = event_words(e) + span + (e.by_s ? " until " + limit_s(*e.by_s) : "");
    out.limit = "never";
    out.passed = !counted;
    out.margin = counted ? -1 : 1;
  } else {
    out.what = event_words(e) + span + " by " + limit_s(*e.by_s);
    out.limit = "<= " + limit_s(*e.by_s);
    out.passed = at && *at <= *e.by_s;
    out.margin = at ? *e.by_s - *at : -kNoData;
  }
  return out;
}

// Rows of the record within [from, until).
template <class Each>
void each_row(const FlightRecord& r, double from, double until, Each each) {
  for (const LogRow& row : r.rows)
    if (row.t_s >= from && row.t_s < until) each(row);
}

ExpectationResult at_most(std::string what, std::optional<double> measured, double limit, const char* unit, int decimals) {
  ExpectationResult out;
  out.what = std::move(what);
  out.limit = "<= " + number(limit, decimals) + " " + unit;
  out.value = measured;
  out.measured = measured ? number(*measured, decimals) + " " + unit : "no data";
  out.passed = measured && *measured <= limit;
  out.margin = measured ? limit - *measured : -kNoData;
  return out;
}

ExpectationResult above(std::string what, std::optional<double> lowest, double limit) {
  ExpectationResult out;
  out.what = std::move(what);
  out.limit = "> " + number(limit, 2) + " V";
  out.value = lowest;
  out.measured = lowest ? number(*lowest, 3) + " V" : "no data";
  out.passed = lowest && *lowest > limit;
  out.margin = lowest ? *lowest - limit : -kNoData;
  return out;
}

std::string window_name(const WindowExpectation& w) {
  return number(w.from_s, 1) + "..." + number(w.until_s, 1) + " s: ";
}

void check_window(const FlightRecord& r, const WindowExpectation& w, std::vector<ExpectationResult>& out) {
  const std::string name = window_name(w);
  if (w.hover_error_deg) {
    double sum = 0;
    size_t n = 0;
    each_row(r, w.from_s, w.until_s, [&](const LogRow& row) {
      std::array<double, 2> e = attitude_error_deg(row);
      sum += e[0] * e[0] + e[1] * e[1];
      ++n;
    });
    std::optional<double> rms;
    if (n) rms = std::sqrt(sum / static_cast<double>(n));
    out.push_back(at_most(name + "hover error RMS", rms, *w.hover_error_deg, "deg", 2));
  }
  if (w.worst_tilt_deg) {
    std::optional<double> worst;
    each_row(r, w.from_s, w.until_s, [&](const LogRow& row) { worst = std::max(worst.value_or(0), tilt_from_held_deg(row)); });
    out.push_back(at_most(name + "worst tilt", worst, *w.worst_tilt_deg, "deg", 1));
  }
  if (w.altitude_m) {
    std::optional<double> low, high;
    each_row(r, w.from_s, w.until_s, [&](const LogRow& row) {
      low = std::min(low.value_or(row.altitude_m), row.altitude_m);
      high = std::max(high.value_or(row.altitude_m), row.altitude_m);
    });
    ExpectationResult a;
    a.what = name + "altitude";
    // A band open on one side holds a far-off bound there (world/scenario.cpp).
    const double lo = (*w.altitude_m)[0], hi = (*w.altitude_m)[1];
    a.limit = lo < -1e8 ? "<= " + number(hi, 2) + " m" : hi > 1e8 ? ">= " + number(lo, 2) + " m"
                                                                  : number(lo, 2) + " .. " + number(hi, 2) + " m";
    a.measured = low ? number(*low, 3) + " .. " + number(*high, 3) + " m" : "no data";
    a.margin = low ? std::min(*low - (*w.altitude_m)[0], (*w.altitude_m)[1] - *high) : -kNoData;
    a.passed = low && a.margin >= 0;
    out.push_back(a);
  }
  if (w.rate_error_deg_s) {
    std::vector<LogRow> rows;
    each_row(r, w.from_s, w.until_s, [&](const LogRow& row) { rows.push_back(row); });
    FlightSummary s = summarize_flight(rows);
    static const char* const kAxes[3] = {"roll", "pitch", "yaw"};
    for (size_t axis = 0; axis < 3; ++axis)
      out.push_back(at_most(name + kAxes[axis] + " rate error RMS", s.rate_error_rms_deg_s[axis],
                            (*w.rate_error_deg_s)[axis], "deg/s", 1));
  }
  if (w.battery_above_v) {
    std::optional<double> lowest;
    each_row(r, w.from_s, w.until_s, [&](const LogRow& row) { lowest = std::min(lowest.value_or(row.battery_v), row.battery_v); });
    out.push_back(above(name + "battery", lowest, *w.battery_above_v));
  }
}

}  // namespace

// The world's own crash detection (the craft set's landing limits), as the
// flight recorded it.
std::optional<double> crash_at(const FlightRecord& r) {
  if (r.crashes.empty()) return std::nullopt;
  return r.crashes.front().time_s;
}

std::optional<double> first_expected_event(const FlightRecord& r, const EventExpectation& e) {
  if (e.event == ExpectedEvent::crash) {
    std::optional<double> at = crash_at(r);
    if (at && *at > e.after_s) return at;
    return std::nullopt;
  }
  std::optional<TimelineEvent> event = first_of_kind(r, e);
  if (!event) return std::nullopt;
  return event->t_s;
}

std::vector<ExpectationResult> check_expectations(const FlightExpectations& expect, const FlightRecord& r) {
  std::vector<ExpectationResult> out;
  if (expect.no_crash) {
    std::optional<double> at = crash_at(r);
    ExpectationResult c;
    c.what = "no crash";
    c.limit = "none";
    c.measured = at ? "crashed at " + seconds_text(*at) : "none";
    c.value = at;
    c.passed = !at;
    c.margin = at ? -1 : 1;
    out.push_back(c);
  }
  if (expect.worst_tilt_deg) {
    std::optional<double> worst;
    for (const LogRow& row : r.rows)
      if (row.altitude_m > kAirborne_m) worst = std::max(worst.value_or(0), tilt_from_held_deg(row));
    out.push_back(at_most("worst tilt in the air", worst.value_or(0), *expect.worst_tilt_deg, "deg", 1));
  }
  if (expect.battery_above_v) {
    std::optional<double> lowest;
    for (const LogRow& row : r.rows) lowest = std::min(lowest.value_or(row.battery_v), row.battery_v);
    out.push_back(above("battery", lowest, *expect.battery_above_v));
  }
  for (const EventExpectation& e : expect.events) out.push_back(check_event(r, e));
  for (const WindowExpectation& w : expect.windows) check_window(r, w, out);
  return out;
}

bool all_passed(const std::vector<ExpectationResult>& results) {
  return std::all_of(results.begin(), results.end(), [](const ExpectationResult& r) { return r.passed; });
}

void print_expectations(std::FILE* out, const std::vector<ExpectationResult>& results) {
  size_t what_width = 0, measured_width = 0;
  for (const ExpectationResult& r : results) {
    what_width = std::max(what_width, r.what.size());
    measured_width = std::max(measured_width, r.measured.size());
  }
  for (const ExpectationResult& r : results)
    std::fprintf(out, "  %-4s  %-*s  %-*s  (limit %s)\n", r.passed ? "pass" : "FAIL", static_cast<int>(what_width),
                 r.what.c_str(), static_cast<int>(measured_width), r.measured.c_str(), r.limit.c_str());
}

}  // namespace sim
