// A WebSocket server on the loopback address that streams a live flight to a
// page: plain HTTP serves the page at `/`, WebSocket clients at `/state` get
// every message published as one text message each, in order. Runs its own
// service thread; publish() may be called from any thread.
//
// Only the server's own page reads the flight: a request is refused unless
// its Host header is 127.0.0.1:PORT or localhost:PORT (HTTP answers 403), so
// a name of another site resolved to the loopback address finds nothing
// here; and a WebSocket whose Origin header names any page but
// http://127.0.0.1:PORT or http://localhost:PORT is refused, since a
// browser lets every page it shows open one. A client that sends no Origin
// (no browser page) is taken.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>

namespace sim {

// The server could not listen: the port is in use, not allowed, or no socket
// could be made. A bad port option, so the tools report it as bad input.
class ListenError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class LiveViewServer {
 public:
  // How a published message reaches a client that reads slower than the
  // messages come.
  enum class Delivery {
    // Every client gets it, and every client that connects later gets it
    // too, before anything else: flight info, timeline events. The server
    // holds every kept message for as long as it runs, and a client that
    // stops reading holds its own until it reads again or goes, up to
    // kMaxQueuedPerClient: they are meant to be few (a flight's info and its
    // events).
    keep,
    // A slow client gets the newest one and may miss some between; a client
    // that connects gets the newest one after the kept messages: state frames.
    latest,
  };

  // The most messages a client may have waiting to be sent. A client that
  // stops reading while more kept messages than this are published (a page
  // that hangs, or one that never reads) is closed and its messages dropped,
  // so that it cannot hold the server's memory without bound; the others
  // are served on.
  static constexpr std::size_t kMaxQueuedPerClient = 4096;

  // Listens on 127.0.0.1:`port` (0: a free port the system picks; port()
  // tells which) and serves `page` at `/` as text/html. Throws ListenError
  // "cannot listen on 127.0.0.1:PORT: REASON".
  LiveViewServer(int port, std::string page);
  // Closes every client and stops the service thread.
  ~LiveViewServer();
  LiveViewServer(const LiveViewServer&) = delete;
  LiveViewServer& operator=(const LiveViewServer&) = delete;

  int port() const;
  // Waits until a client is connected at /state, at most `timeout`; false
  // when none came.
  bool wait_for_client(std::chrono::milliseconds timeout);
  // Sends `message` to every connected client as one text message, after
  // what was published before it.
  void publish(std::string message, Delivery delivery);

  class Service;

 private:
  std::unique_ptr<Service> service_;
};

}  // namespace sim
