// The keyboard's terminal during a live flight, on a pseudo-terminal: raw
// while the flight reads it and as it was once the flight is over, and a
// signal that would end the program (the terminal closed, a kill) ends the
// live flight as the quit key does, so the terminal is still given back.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "input/keyboard_sticks.h"
#include "input/live_session.h"
#include "input/stick_mapping.h"

namespace {

// A pseudo-terminal: the side a program reads as its terminal, and the side
// that types into it.
class PseudoTerminal {
 public:
  PseudoTerminal() {
    typing_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (typing_ < 0 || ::grantpt(typing_) != 0 || ::unlockpt(typing_) != 0) return;
    const char* name = ::ptsname(typing_);
    if (name) terminal_ = ::open(name, O_RDWR | O_NOCTTY);
  }
  ~PseudoTerminal() {
    if (terminal_ >= 0) ::close(terminal_);
    if (typing_ >= 0) ::close(typing_);
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  bool open() const { return terminal_ >= 0; }
  int terminal() const { return terminal_; }
  void type(char c) const { ASSERT_EQ(::write(typing_, &c, 1), 1); }
  termios settings() const {
    termios t{};
    EXPECT_EQ(::tcgetattr(terminal_, &t), 0);
    return t;
  }
  // Waits (up to a generous timeout) until the terminal has a key to read.
  bool key_waiting() const {
    pollfd p{terminal_, POLLIN, 0};
    return ::poll(&p, 1, 10000) == 1;
  }

 private:
  int typing_ = -1, terminal_ = -1;
};

bool raw(const termios& t) {
  return (t.c_lflag & (ICANON | ECHO | ISIG)) == 0 && t.c_cc[VMIN] == 0 && t.c_cc[VTIME] == 0;
}

void expect_same(const termios& a, const termios& b) {
  EXPECT_EQ(a.c_lflag, b.c_lflag);
  EXPECT_EQ(a.c_iflag, b.c_iflag);
  EXPECT_EQ(a.c_oflag, b.c_oflag);
  EXPECT_EQ(a.c_cc[VMIN], b.c_cc[VMIN]);
  EXPECT_EQ(a.c_cc[VTIME], b.c_cc[VTIME]);
}

TEST(RawTerminal, RawWhileItLivesEachKeyAsTypedAndRestoredAfter) {
  PseudoTerminal pty;
  ASSERT_TRUE(pty.open());
  const termios before = pty.settings();
  ASSERT_FALSE(raw(before));
  {
    sim::RawTerminal terminal(pty.terminal());
    EXPECT_TRUE(raw(pty.settings()));
    EXPECT_EQ(terminal.key(), '\0');  // nothing typed: no wait, no key
    pty.type('w');                    // no newline: a cooked terminal would hold it
    ASSERT_TRUE(pty.key_waiting());
    EXPECT_EQ(terminal.key(), 'w');
    EXPECT_EQ(terminal.key(), '\0');
  }
  expect_same(pty.settings(), before);
}

TEST(RawTerminal, AStopSignalIsTheQuitKeyAndFinishGivesTheTerminalBack) {
  for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE("signal " + std::to_string(signal));
    PseudoTerminal pty;
    ASSERT_TRUE(pty.open());
    const termios before = pty.settings();
    struct sigaction action_before {};
    ::sigaction(signal, nullptr, &action_before);

    sim::LiveSession session(sim::default_stick_mapping(), pty.terminal(), nullptr);
    if (session.device() != "keyboard") GTEST_SKIP() << "a gamepad is attached: the keyboard is not used";
    const sim::LivePilot pilot = session.pilot(1);
    EXPECT_FALSE(pilot.quit());
    std::raise(signal);  // without the session's handler, this would end the test program
    EXPECT_TRUE(pilot.quit());
    EXPECT_TRUE(raw(pty.settings()));  // the flight ends on its normal path, then gives it back

    session.finish();
    expect_same(pty.settings(), before);
    struct sigaction action_after {};
    ::sigaction(signal, nullptr, &action_after);
    EXPECT_EQ(action_after.sa_handler, action_before.sa_handler);
  }
}

}  // namespace
