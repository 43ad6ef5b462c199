/*
 * Publishes the heading at once and returns two callbacks holding the server by reference; rows go
 * out as latest, the heading and events as keep.
 */
#include "input/live_view_feed.h"

#include "report/live_view_messages.h"

namespace sim {

LiveListener live_view_feed(LiveViewServer& server, const ViewFlight& flight) {
  server.publish(live_flight_message(flight), LiveViewServer::Delivery::keep);
  return {
      [&server](const LogRow& row) { server.publish(live_frame_message(row), LiveViewServer::Delivery::latest); },
      [&server](const TimelineEvent& e) { server.publish(live_event_message(e), LiveViewServer::Delivery::keep); },
  };
}

}  // namespace sim
