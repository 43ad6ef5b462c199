// Questions asked of a flight's record: when something happened, what the
// log shows at a moment, whether the motors were off.
#pragma once

#include <optional>
#include <string_view>

#include "flight/flight.h"

namespace sim {

// The first event whose text starts with `text`, after `after` seconds:
// among the board's events and those the log shows.
std::optional<double> event_at(const FlightRecord& r, std::string_view text, double after = -1);
// The rest of the text of that event ("" when there is none).
std::string event_text(const FlightRecord& r, std::string_view text, double after = -1);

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
