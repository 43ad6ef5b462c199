#include "input/keyboard_sticks.h"

#include <unistd.h>

#include <algorithm>

#include "app/tool_options.h"
#include "input/pilot_switches.h"

namespace sim {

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
  ::tcsetattr(fd, TCSANOW, &raw);
}

RawTerminal::~RawTerminal() {
  ::tcsetattr(fd_, TCSANOW, &saved_);
}

char RawTerminal::key() const {
  char c = 0;
  return ::read(fd_, &c, 1) == 1 ? c : '\0';
}

}  // namespace sim
