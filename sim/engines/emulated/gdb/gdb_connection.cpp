/*
 * Carries remote-protocol packets between one debugger and the session over a loopback TCP socket.
 * Incoming bytes go through the packet reader into a queue, from which next() takes entries in
 * order and interrupted() picks out a Ctrl-C. Both fill the queue through receive(), which also
 * handles acknowledgements, resends, a second caller and a lost connection. Closing the debugger's
 * side empties the queue but keeps the listener, so accept_debugger() can be called again.
 */
#include "engines/emulated/gdb/gdb_connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace sim::gdb {

GdbConnection::GdbConnection(uint16_t port) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) throw std::runtime_error(std::string("gdb server: no socket: ") + std::strerror(errno));
  int yes = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 2) != 0) {
    // The text is taken before close(), which may overwrite errno.
    std::string why = std::strerror(errno);
    ::close(listener_);
    throw std::runtime_error("gdb server: cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + why);
  }
  // Port 0 lets the kernel choose, so the real number is read back from the socket.
  socklen_t length = sizeof address;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
}

GdbConnection::~GdbConnection() {
  close_debugger();
  if (listener_ >= 0) ::close(listener_);
}

void GdbConnection::accept_debugger() {
  std::fprintf(stderr, "gdb server: waiting for gdb on 127.0.0.1:%u\n", static_cast<unsigned>(port_));
  while (client_ < 0) {
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error(std::string("gdb server: accept failed: ") + std::strerror(errno));
    }
    int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    client_ = fd;
  }
  // A new debugger starts with acknowledgements on and must not inherit a half-read packet or
  // queued commands.
  acknowledging_ = true;
  reader_ = PacketReader();
  queue_.clear();
  std::fprintf(stderr, "gdb server: gdb connected\n");
}

void GdbConnection::close_debugger() {
  if (client_ < 0) return;
  ::close(client_);
  client_ = -1;
  queue_.clear();
}

void GdbConnection::turn_away_second_debugger() const {
  int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  // A console message in the protocol's own form, then the door closes.
  static const char text[] = "gdb server: another debugger is attached; one at a time\n";
  // The length leaves out the text's terminating zero byte.
  std::string payload = "O" + to_hex(reinterpret_cast<const uint8_t*>(text), sizeof text - 1);
  std::string packet = frame(payload) + frame("E01");
  ssize_t ignored = ::send(fd, packet.data(), packet.size(), MSG_NOSIGNAL);
  (void)ignored;
  ::close(fd);
  std::fprintf(stderr, "gdb server: turned away a second debugger (one at a time)\n");
}

// True means only that the debugger is still there: a timeout, a signal or a part of a packet also
// gives true with nothing queued.
bool GdbConnection::receive(int timeout_ms) {
  if (client_ < 0) return false;
  pollfd fds[2] = {{client_, POLLIN, 0}, {listener_, POLLIN, 0}};
  int n = ::poll(fds, 2, timeout_ms);
  if (n < 0) return errno == EINTR;
  if (fds[1].revents & POLLIN) turn_away_second_debugger();
  // A hang-up or error goes on to recv() as well, because that is where a lost connection is
  // recognised.
  if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) return true;
  char buffer[4096];
  ssize_t got = ::recv(client_, buffer, sizeof buffer, 0);
  if (got <= 0) {
    std::fprintf(stderr, "gdb server: gdb left (the connection closed)\n");
    close_debugger();
    return false;
  }
  // TCP keeps no packet borders: one read may hold several packets or a piece of one, which
  // reader_ completes from the next read.
  for (ssize_t i = 0; i < got; ++i) {
    std::optional<Incoming> in = reader_.feed(buffer[i]);
    if (!in) continue;
    switch (in->kind) {
      case Incoming::Kind::ack: break;
      case Incoming::Kind::nak:
        if (!last_sent_.empty()) ::send(client_, last_sent_.data(), last_sent_.size(), MSG_NOSIGNAL);
        break;
      case Incoming::Kind::bad_packet:
        std::fprintf(stderr, "gdb server: a damaged packet (%s); asked for it again\n", in->problem.c_str());
        if (acknowledging_) ::send(client_, "-", 1, MSG_NOSIGNAL);
        break;
      case Incoming::Kind::packet:
        if (acknowledging_) ::send(client_, "+", 1, MSG_NOSIGNAL);
        queue_.push_back(std::move(*in));
        break;
      case Incoming::Kind::interrupt: queue_.push_back(std::move(*in)); break;
    }
  }
  return true;
}

std::optional<Incoming> GdbConnection::next() {
  while (queue_.empty()) {
    if (!receive(-1)) return std::nullopt;
  }
  Incoming in = std::move(queue_.front());
  queue_.pop_front();
  return in;
}

bool GdbConnection::interrupted() {
  if (!receive(0)) return false;
  for (auto it = queue_.begin(); it != queue_.end(); ++it) {
    if (it->kind == Incoming::Kind::interrupt) {
      // Just one interrupt is consumed; packets queued before it keep their place.
      queue_.erase(it);
      return true;
    }
  }
  return false;
}

void GdbConnection::send(std::string_view payload) {
  if (client_ < 0) return;
  // The framed packet is kept so that receive() can repeat it when a nak arrives.
  last_sent_ = frame(payload);
  // MSG_NOSIGNAL turns a write to a closed connection into an error here instead of a SIGPIPE,
  // which by default ends the process.
  if (::send(client_, last_sent_.data(), last_sent_.size(), MSG_NOSIGNAL) < 0) {
    std::fprintf(stderr, "gdb server: gdb left (sending failed)\n");
    close_debugger();
  }
}

}  // namespace sim::gdb
