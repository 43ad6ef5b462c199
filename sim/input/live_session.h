// The pilot's side of `fly --live`: the sticks from a gamepad when one is
// attached at the start, otherwise from the keyboard on the terminal; the
// status line; and the listeners that watch the flight as it goes (the
// status line is one; a live view plugs in the same way).
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "flight/flight.h"
#include "input/gamepad.h"
#include "input/keyboard_sticks.h"
#include "report/live_status.h"

namespace sim {

// Something that watches a live flight in fly's own process.
struct LiveListener {
  std::function<void(const LogRow&)> on_row;            // about every 20 ms of flight time
  std::function<void(const TimelineEvent&)> on_event;  // each event of the timeline
};

class LiveSession {
 public:
  // `keyboard_fd`: a terminal for the keyboard when no gamepad is attached
  // (-1: none); `status`: where the status line goes (nullptr: nowhere).
  // Throws sim::BadInput when there is no device to fly with, or the
  // gamepad lacks an axis or a button of the mapping.
  LiveSession(const StickMapping& mapping, int keyboard_fd, std::FILE* status);
  ~LiveSession();
  LiveSession(const LiveSession&) = delete;
  LiveSession& operator=(const LiveSession&) = delete;

  void add_listener(LiveListener listener) { listeners_.push_back(std::move(listener)); }
  // The pilot for the flight: its callbacks refer to this session, which
  // must outlive the flight.
  LivePilot pilot(double speed);
  // "gamepad NAME" or "keyboard".
  std::string device() const;
  // Wipes the status line and gives the terminal back as it was (the
  // keyboard is read no more). Call it once the flight has ended, before
  // the flight is reported.
  void finish();

 private:
  PilotControls controls();
  bool quit() const;
  void show_status(bool force);

  Gamepad gamepad_;
  bool keyboard_ = false;                // flown from the keyboard: no gamepad was attached
  std::optional<RawTerminal> terminal_;  // the keyboard's terminal, raw until finish()
  KeyboardSticks keys_;
  std::vector<LiveListener> listeners_;
  LiveStatus status_;
  std::optional<StatusLine> line_;
};

}  // namespace sim
