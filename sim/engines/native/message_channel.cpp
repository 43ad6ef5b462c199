#include "engines/native/message_channel.h"

#include <sys/socket.h>

#include <array>
#include <cerrno>

namespace sim {

bool MessageChannel::send(std::string_view message) const {
  for (;;) {
    ssize_t n = ::send(fd_, message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n >= 0) return true;
    if (errno != EINTR) return false;
  }
}

std::optional<std::string> MessageChannel::receive() const {
  std::array<char, kMaxChannelMessage> buffer;  // left unfilled: recv writes what is read
  for (;;) {
    ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (n > 0) return std::string(buffer.data(), static_cast<size_t>(n));
    if (n < 0 && errno == EINTR) continue;
    return std::nullopt;  // nothing waiting, or the other side has gone
  }
}

}  // namespace sim
