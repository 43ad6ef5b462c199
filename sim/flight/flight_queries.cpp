/*
 * Answers questions about a flight by scanning its record afresh at each call, without caching or
 * changing anything. The event queries all rest on all(), which merges the events derived from the
 * log rows with those stored in the record; the others take its front or its first match. The
 * motor queries are passes over the log rows that judge each one with motors_stopped().
 */
#include "flight/flight_queries.h"

#include <algorithm>
#include <vector>

#include "flight/flight_timeline.h"

namespace sim {

// The bound is strict, so passing the time of one event finds those after it, and the default of
// -1 lets an event at 0 s through.
std::vector<TimelineEvent> all(const FlightRecord& r, EventKind kind, double after) {
  std::vector<TimelineEvent> out;
  auto consider = [&](const TimelineEvent& e) {
    if (e.kind == kind && e.t_s > after) out.push_back(e);
  };
  for (const TimelineEvent& e : timeline_from_log(r.rows)) consider(e);
  for (const TimelineEvent& e : r.events) consider(e);
  // Stable, so at equal times the log's events stay ahead of the record's own.
  std::stable_sort(out.begin(), out.end(), [](const TimelineEvent& a, const TimelineEvent& b) { return a.t_s < b.t_s; });
  return out;
}

std::optional<TimelineEvent> first(const FlightRecord& r, EventKind kind, double after) {
  std::vector<TimelineEvent> found = all(r, kind, after);
  if (found.empty()) return std::nullopt;
  return found.front();
}

std::optional<TimelineEvent> first(const FlightRecord& r, EventKind kind, double after,
                                   const std::function<bool(const TimelineEvent&)>& matches) {
  for (const TimelineEvent& e : all(r, kind, after)) {
    if (matches(e)) return e;
  }
  return std::nullopt;
}

std::optional<double> first_time(const FlightRecord& r, EventKind kind, double after) {
  std::optional<TimelineEvent> e = first(r, kind, after);
  if (!e) return std::nullopt;
  return e->t_s;
}

std::optional<TimelineEvent> first_leds(const FlightRecord& r, const std::function<bool(const LedPattern&)>& matches,
                                        double after) {
  return first(r, EventKind::led_pattern, after, [&](const TimelineEvent& e) { return matches(e.leds()); });
}

const Probe* find_probe(const FlightRecord& r, std::string_view name) {
  for (const Probe& p : r.probes) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

// Needs at least one row; the reference points into `r`.
const LogRow& row_at(const FlightRecord& r, double t) {
  for (const LogRow& row : r.rows) {
    if (row.t_s >= t) return row;
  }
  return r.rows.back();
}

bool motors_stopped(const LogRow& row) {
  for (double d : row.motor_duty) {
    if (d != 0) return false;
  }
  return true;
}

// An interval without rows counts as stopped.
bool motors_stopped_from(const FlightRecord& r, double from, double until) {
  for (const LogRow& row : r.rows) {
    if (row.t_s >= from && row.t_s < until && !motors_stopped(row)) return false;
  }
  return true;
}

std::optional<double> motors_stop_at(const FlightRecord& r, double from) {
  for (const LogRow& row : r.rows) {
    if (row.t_s >= from && motors_stopped(row)) return row.t_s;
  }
  return std::nullopt;
}

// A direction set at zero duty counts too, which motors_stopped() alone would miss.
bool motors_ever_driven(const FlightRecord& r) {
  for (const LogRow& row : r.rows) {
    if (!motors_stopped(row)) return true;
    for (int d : row.motor_direction) {
      if (d != 0) return true;
    }
  }
  return false;
}

}  // namespace sim
