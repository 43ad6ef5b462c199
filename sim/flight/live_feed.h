// The two sides of a live flight's pilot (flight.h LivePilot) while a
// power-on runs.
//
// The power-on's side (LiveFeed) takes the pilot's newest controls and sends
// the flight's rows and events back; it never waits for the pilot. When the
// power-on runs in fly()'s own process (the emulated engine) it calls the
// pilot directly; in a process of its own (the native engine) it goes
// through the message channel beside the power-on's result, and fly()'s
// process serves the other end (LiveServer): it sends the controls as they
// change and hands rows and events to the pilot's callbacks.
#pragma once

#include <memory>

#include "engines/native/message_channel.h"
#include "flight/flight.h"

namespace sim {

class LiveFeed {
 public:
  virtual ~LiveFeed() = default;
  // Takes what the pilot has sent since the last take; called once each
  // millisecond of flight, before controls() and quit(), which answer from it.
  virtual void take_news() {}
  // The newest controls (those last known when nothing newer has come).
  virtual PilotControls controls() = 0;
  // The pilot asked for the flight to end.
  virtual bool quit() = 0;
  // May be left out when the other side is slow.
  virtual void row(const LogRow& row) = 0;
  virtual void event(const TimelineEvent& event) = 0;
};

std::unique_ptr<LiveFeed> in_process_feed(const LivePilot& pilot);
// `start`: the controls when the power-on's process was started.
std::unique_ptr<LiveFeed> channel_feed(const MessageChannel& channel, const PilotControls& start);

class LiveServer {
 public:
  // `sent`: the controls the power-on's process already has.
  LiveServer(const LivePilot& pilot, const PilotControls& sent) : pilot_(pilot), sent_(sent) {}
  // Hands on what has come, and sends the controls when they have changed.
  void serve(const MessageChannel& channel);

 private:
  const LivePilot& pilot_;
  PilotControls sent_;
  bool quit_sent_ = false;
};

}  // namespace sim
