// The messages a server sends the replay page in its live mode, one JSON
// object each: the flight's heading first, then any number of frames and
// events as they happen. Their contents are view_data.h's.
#pragma once

#include <string>

#include "report/view_data.h"

namespace sim {

// {"flight":{"name":...,"description":...,"engine":...}}
std::string live_flight_message(const ViewFlight& flight);
// {"frame":FRAME}, FRAME as view_frame_json gives it.
std::string live_frame_message(const LogRow& row);
// {"event":EVENT}, EVENT as view_event_json gives it.
std::string live_event_message(const TimelineEvent& event);

}  // namespace sim
