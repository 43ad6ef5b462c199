// The server's socket: it listens on the loopback address only, takes one
// debugger at a time (a second one is told so and turned away), acknowledges
// packets and asks again for a damaged one, and notices a debugger that left.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "engines/emulated/gdb/rsp_framing.h"

namespace sim::gdb {

class GdbConnection {
 public:
  // Listens on 127.0.0.1:`port` (0: a free port, see port()). Throws
  // std::runtime_error with a one-line message when it cannot.
  explicit GdbConnection(uint16_t port);
  ~GdbConnection();
  GdbConnection(const GdbConnection&) = delete;
  GdbConnection& operator=(const GdbConnection&) = delete;

  uint16_t port() const { return port_; }
  bool connected() const { return client_ >= 0; }

  // Blocks until a debugger connects.
  void accept_debugger();
  // Blocks until a packet or an interrupt comes; nothing once the debugger
  // has left (the connection is closed then).
  std::optional<Incoming> next();
  // Without blocking: whether an interrupt (Ctrl-C) came. Packets that came
  // with it are kept for next().
  bool interrupted();
  void send(std::string_view payload);
  // Acknowledgements off, as QStartNoAckMode asks.
  void stop_acknowledging() { acknowledging_ = false; }
  void close_debugger();

 private:
  // Reads what is there (waiting up to `timeout_ms`, -1 for ever) into the
  // queue; false when the debugger left.
  bool receive(int timeout_ms);
  void turn_away_second_debugger() const;

  int listener_ = -1;
  int client_ = -1;
  uint16_t port_ = 0;
  bool acknowledging_ = true;
  PacketReader reader_;
  std::deque<Incoming> queue_;
  std::string last_sent_;
};

}  // namespace sim::gdb
