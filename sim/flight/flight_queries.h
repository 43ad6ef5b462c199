// Questions asked of a flight's record: when something happened, what a
// probe saw, what the log shows at a moment, whether the motors were off.
#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "flight/flight.h"

namespace sim {

// The events of `kind` after `after` seconds, in time order: among the
// board's events and those the log shows.
std::vector<TimelineEvent> all(const FlightRecord& r, EventKind kind, double after = -1);
// The first of them, if any.
std::optional<TimelineEvent> first(const FlightRecord& r, EventKind kind, double after = -1);
// The first of them for which `matches` holds, if any.
std::optional<TimelineEvent> first(const FlightRecord& r, EventKind kind, double after,
                                   const std::function<bool(const TimelineEvent&)>& matches);
// The time of the first of them, if any.
std::optional<double> first_time(const FlightRecord& r, EventKind kind, double after = -1);
// The first LED pattern shown after `after` for which `matches` holds.
std::optional<TimelineEvent> first_leds(const FlightRecord& r, const std::function<bool(const LedPattern&)>& matches,
                                        double after = -1);
// The first probe of that name, or nullptr.
const Probe* find_probe(const FlightRecord& r, std::string_view name);

// The first log row at or after `t` (the last row when the log ends before).
const LogRow& row_at(const FlightRecord& r, double t);

// All four motors undriven.
bool motors_stopped(const LogRow& row);
// Every row from `from` until `until` has all four motors undriven.
bool motors_stopped_from(const FlightRecord& r, double from, double until = 1e300);
// The first row from `from` on with all four motors undriven, if any.
std::optional<double> motors_stop_at(const FlightRecord& r, double from);
// Some row drove a motor (or set a direction) at all.
bool motors_ever_driven(const FlightRecord& r);

}  // namespace sim
