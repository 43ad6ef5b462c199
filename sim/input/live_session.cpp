#include "input/live_session.h"

#include <chrono>

#include "app/tool_options.h"

namespace sim {

namespace {
// The status line is rewritten at most this often (wall clock).
constexpr double kStatusPeriod_s = 0.1;

double wall_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
}  // namespace

LiveSession::LiveSession(const StickMapping& mapping, int keyboard_fd, std::FILE* status) : gamepad_(mapping) {
  if (gamepad_.attached()) {
    std::string missing = gamepad_.missing_for_mapping();
    if (!missing.empty()) throw BadInput(missing);
  } else if (keyboard_fd >= 0 && RawTerminal::is_terminal(keyboard_fd)) {
    terminal_.emplace(keyboard_fd);
    keyboard_ = true;
  } else {
    throw BadInput("--live: no gamepad attached, and standard input is not a terminal for the keyboard");
  }
  if (status) line_.emplace(status, kStatusPeriod_s);
}

LiveSession::~LiveSession() { finish(); }

std::string LiveSession::device() const { return keyboard_ ? "keyboard" : "gamepad " + gamepad_.name(); }

PilotControls LiveSession::controls() {
  if (keyboard_) {
    if (terminal_)
      while (char k = terminal_->key()) keys_.press(k);
    return keys_.controls();
  }
  gamepad_.poll();
  return gamepad_.controls();
}

// On the keyboard, a SIGTERM, SIGHUP or SIGINT is the quit key too.
bool LiveSession::quit() const {
  if (keyboard_) return keys_.quit_asked() || (terminal_ && RawTerminal::stop_asked());
  return gamepad_.quit_asked();
}

void LiveSession::show_status(bool force) {
  if (!line_) return;
  const bool on = keyboard_ ? keys_.controls().transmitter_on : gamepad_.controls().transmitter_on;
  const std::string input = keyboard_ ? "keyboard" : gamepad_.attached() ? "gamepad " + gamepad_.name() : "no gamepad";
  line_->show(status_.text(on, input), wall_seconds(), force);
}

LivePilot LiveSession::pilot(double speed) {
  LivePilot p;
  p.speed = speed;
  p.controls = [this] { return controls(); };
  p.quit = [this] { return quit(); };
  p.on_row = [this](const LogRow& row) {
    status_.row(row);
    show_status(false);
    for (const LiveListener& l : listeners_)
      if (l.on_row) l.on_row(row);
  };
  p.on_event = [this](const TimelineEvent& event) {
    status_.event(event);
    for (const LiveListener& l : listeners_)
      if (l.on_event) l.on_event(event);
  };
  return p;
}

void LiveSession::finish() {
  if (line_) line_->finish();
  terminal_.reset();
}

}  // namespace sim
