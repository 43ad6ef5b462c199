#include "input/keyboard_sticks.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include "app/tool_options.h"
#include "input/pilot_switches.h"

namespace sim {

namespace {
// The signals that, while the terminal is raw, ask the flight to stop.
constexpr int kStopSignals[] = {SIGTERM, SIGHUP, SIGINT};

// Set by the signal handler, read by the flight's quit check. A signal
// handler can reach nothing but a static object, and may only store to a
// lock-free atomic or a volatile sig_atomic_t: this is the one piece of
// state of the program outside any object, and only this file touches it.
volatile std::sig_atomic_t stop_signalled = 0;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

void ask_stop(int /*signal*/) { stop_signalled = 1; }
}  // namespace

void KeyboardSticks::press(char key) {
  StickState& s = controls_.sticks;
  auto nudge = [](double& v, double by, double lo, double hi) { v = std::clamp(v + by, lo, hi); };
  switch (key) {
    case 'w': nudge(s.throttle, kThrottleStep, 0, 1); break;
    case 's': nudge(s.throttle, -kThrottleStep, 0, 1); break;
    case 'x': s.throttle = 0.5; break;
    case 'a': nudge(s.yaw, -kStickStep, -1, 1); break;
    case 'd': nudge(s.yaw, kStickStep, -1, 1); break;
    case 'i': nudge(s.pitch, kStickStep, -1, 1); break;
    case 'k': nudge(s.pitch, -kStickStep, -1, 1); break;
    case 'j': nudge(s.roll, -kStickStep, -1, 1); break;
    case 'l': nudge(s.roll, kStickStep, -1, 1); break;
    case ' ': s.roll = s.pitch = s.yaw = 0; break;
    case 't': toggle(controls_, ButtonRole::transmitter, quit_); break;
    case '1': toggle(controls_, ButtonRole::level, quit_); break;
    case '2': toggle(controls_, ButtonRole::high_rate, quit_); break;
    case '3': toggle(controls_, ButtonRole::headless, quit_); break;
    case '4': toggle(controls_, ButtonRole::return_home, quit_); break;
    case 'q':
    case '\x03': quit_ = true; break;
    default: break;
  }
}

const char* KeyboardSticks::help() {
  return "keys: w/s throttle, x idle, a/d yaw, i/k pitch, j/l roll, space centre, t transmitter, "
         "1 level, 2 high rate, 3 headless, 4 return home, q quit";
}

bool RawTerminal::is_terminal(int fd) { return ::isatty(fd) == 1; }

RawTerminal::RawTerminal(int fd) : fd_(fd) {
  if (::tcgetattr(fd, &saved_) != 0) throw BadInput("the keyboard: standard input is not a terminal");
  termios raw = saved_;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  // tcsetattr succeeds when any one of the changes took; read the settings
  // back to know that all of them did.
  termios now{};
  errno = 0;
  if (::tcsetattr(fd, TCSANOW, &raw) != 0 || ::tcgetattr(fd, &now) != 0 ||
      (now.c_lflag & (ICANON | ECHO | ISIG)) != 0 || now.c_cc[VMIN] != 0 || now.c_cc[VTIME] != 0) {
    const int error = errno;
    ::tcsetattr(fd, TCSANOW, &saved_);
    throw BadInput(std::string("the keyboard: the terminal cannot be put in raw mode") +
                   (error != 0 ? std::string(": ") + std::strerror(error) : std::string()));
  }
  // Handlers set after the terminal is raw, so that a stop is only ever asked
  // of a flight that will give the terminal back. The forked processes of
  // the native engine inherit them: a SIGHUP sent to the whole process group
  // does not kill a power-on midway either.
  stop_signalled = 0;
  struct sigaction stop {};
  stop.sa_handler = ask_stop;
  sigemptyset(&stop.sa_mask);
  stop.sa_flags = SA_RESTART;
  for (size_t i = 0; i < std::size(kStopSignals); ++i) ::sigaction(kStopSignals[i], &stop, &saved_actions_[i]);
}

RawTerminal::~RawTerminal() {
  ::tcsetattr(fd_, TCSANOW, &saved_);
  for (size_t i = 0; i < std::size(kStopSignals); ++i) ::sigaction(kStopSignals[i], &saved_actions_[i], nullptr);
}

bool RawTerminal::stop_asked() { return stop_signalled != 0; }

char RawTerminal::key() const {
  char c = 0;
  return ::read(fd_, &c, 1) == 1 ? c : '\0';
}

}  // namespace sim
