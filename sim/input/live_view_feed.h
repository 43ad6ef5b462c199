// The live view of fly --live: the replay page served from the loopback
// address, fed the flight as it goes (its heading once, then each timeline
// event, and the newest frame about every 20 ms of flight time).
#pragma once

#include "input/live_session.h"
#include "report/live_view_server.h"
#include "report/view_data.h"

namespace sim {

// Publishes `flight` to the server, and gives the listener that publishes
// the rest; the server must outlive the session it listens to.
LiveListener live_view_feed(LiveViewServer& server, const ViewFlight& flight);

}  // namespace sim
