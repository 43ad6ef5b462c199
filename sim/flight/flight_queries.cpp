#include "flight/flight_queries.h"

#include <vector>

#include "world/flight_timeline.h"

namespace sim {

namespace {
const TimelineEvent* first_event(const FlightRecord& r, const std::vector<TimelineEvent>& shown, std::string_view text,
                                 double after) {
  const TimelineEvent* first = nullptr;
  auto consider = [&](const TimelineEvent& e) {
    if (e.t_s > after && std::string_view(e.what).substr(0, text.size()) == text && (!first || e.t_s < first->t_s))
      first = &e;
  };
  for (const TimelineEvent& e : shown) consider(e);
  for (const TimelineEvent& e : r.events) consider(e);
  return first;
}
}  // namespace

std::optional<double> event_at(const FlightRecord& r, std::string_view text, double after) {
  std::vector<TimelineEvent> shown = timeline_from_log(r.rows);
  const TimelineEvent* e = first_event(r, shown, text, after);
  if (e == nullptr) return std::nullopt;
  return e->t_s;
}

std::string event_text(const FlightRecord& r, std::string_view text, double after) {
  std::vector<TimelineEvent> shown = timeline_from_log(r.rows);
  const TimelineEvent* e = first_event(r, shown, text, after);
  return e == nullptr ? std::string() : e->what.substr(text.size());
}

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
