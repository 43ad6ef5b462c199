// The keyboard as a transmitter, for a pilot without a gamepad. A terminal
// sends no key releases, so the sticks move in steps and stay where they are
// put:
//   w / s   throttle up / down a step (x: back to centre, idle)
//   a / d   yaw left / right           i / k   pitch forward / back
//   j / l   roll left / right          space   roll, pitch and yaw centred
//   t       transmitter on / off       1 2 3 4 level, high rate, headless, return home
//   q, Ctrl-C   quit
#pragma once

#include <signal.h>
#include <termios.h>

#include "world/live_controls.h"

namespace sim {

class KeyboardSticks {
 public:
  static constexpr double kThrottleStep = 0.02, kStickStep = 0.1;
  // Takes one key; other keys do nothing.
  void press(char key);
  const PilotControls& controls() const { return controls_; }
  bool quit_asked() const { return quit_; }
  // The keys, in one line for the pilot.
  static const char* help();

 private:
  PilotControls controls_;
  bool quit_ = false;
};

// A terminal in raw mode (each key as it is pressed, no echo, Ctrl-C a key),
// restored as it was when this goes. While it is raw, SIGTERM, SIGHUP (the
// terminal closed) and SIGINT do not end the program: they ask the flight
// to stop (stop_asked()), so that it ends on its normal path, is reported,
// and gives the terminal back. One lives at a time.
class RawTerminal {
 public:
  // False when `fd` is not a terminal.
  static bool is_terminal(int fd);
  // Throws sim::BadInput when the terminal cannot be read or put in raw mode.
  explicit RawTerminal(int fd);
  ~RawTerminal();
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;
  // The next key pressed, or 0 when none is waiting. Never waits.
  char key() const;
  // A SIGTERM, SIGHUP or SIGINT arrived since this was made.
  static bool stop_asked();

 private:
  int fd_;
  termios saved_{};
  struct sigaction saved_actions_[3]{};  // as before, for the signals that ask a stop
};

}  // namespace sim
