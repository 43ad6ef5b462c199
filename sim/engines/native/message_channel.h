// A two-way channel of whole messages between a run's process and the
// process that started it, beside the pipe that carries the run's result.
// Neither side ever waits on it: a message that does not fit in the
// channel's buffer now is refused, and a receive with nothing waiting
// returns nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sim {

class MessageChannel {
 public:
  // Takes one end of a socket pair of whole messages (non-blocking).
  explicit MessageChannel(int fd) : fd_(fd) {}
  // False when the message did not go (the other side is slow, or gone).
  bool send(std::string_view message) const;
  // The next message waiting, or none.
  std::optional<std::string> receive() const;

 private:
  int fd_;
};

// The largest message either side sends.
inline constexpr size_t kMaxChannelMessage = 4096;

}  // namespace sim
