/*
 * Wraps the JSON made by the view functions in an object whose single key, flight, frame or event,
 * tells the receiver what it holds; the value goes in unescaped.
 */
#include "report/live_view_messages.h"

namespace sim {

namespace {

// The one-key object {"KEY":VALUE}, VALUE already JSON.
std::string wrapped(const char* key, const std::string& value) { return std::string("{\"") + key + "\":" + value + "}"; }

}  // namespace

std::string live_flight_message(const ViewFlight& flight) { return wrapped("flight", view_flight_json(flight)); }

std::string live_frame_message(const LogRow& row) { return wrapped("frame", view_frame_json(row)); }

std::string live_event_message(const TimelineEvent& event) { return wrapped("event", view_event_json(event)); }

}  // namespace sim
