#include "report/live_view_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <libwebsockets.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Delivery = sim::LiveViewServer::Delivery;
using Clock = std::chrono::steady_clock;

// Every wait on the server's replies gives up after this long: generous, so
// that a loaded machine or the sanitizers never fail a test that would pass.
constexpr auto kReplyTimeout = std::chrono::seconds(20);

const std::string kPage = "<!doctype html><title>live</title><p>the live view</p>";

// The server's own address as a browser names it in a Host header.
std::string own_host(int port, const char* name = "127.0.0.1") { return name + (":" + std::to_string(port)); }

// The request headers a browser sends from the page it opened at
// http://NAME:PORT/ (NAME "127.0.0.1" or "localhost").
struct PageHeaders {
  std::string host;
  std::string origin;
};
PageHeaders page_headers(int port, const char* name = "127.0.0.1") {
  return {own_host(port, name), "http://" + own_host(port, name)};
}

// A WebSocket client on libwebsockets' client API, with a context of its own.
// It reads only while a test waits on it, so between waits it stands for a
// page that has stopped reading. It connects as the server's own page does,
// unless told other headers.
class StateClient {
 public:
  explicit StateClient(int port, const char* path = "/state") : StateClient(port, page_headers(port), path) {}
  StateClient(int port, PageHeaders headers, const char* path = "/state") : headers_(std::move(headers)) {
    lws_context_creation_info info{};
    info.port = CONTEXT_PORT_NO_LISTEN;
    info.protocols = kProtocols;
    info.gid = -1;
    info.uid = -1;
    info.user = this;
    // The Origin header as given, not with "http://" put before it.
    info.options = LWS_SERVER_OPTION_JUST_USE_RAW_ORIGIN;
    context_ = lws_create_context(&info);
    if (!context_) return;
    lws_client_connect_info connect{};
    connect.context = context_;
    connect.address = "127.0.0.1";
    connect.port = port;
    connect.path = path;
    connect.host = headers_.host.c_str();
    connect.origin = headers_.origin.empty() ? nullptr : headers_.origin.c_str();
    connect.pwsi = &wsi_;
    if (!lws_client_connect_via_info(&connect)) failed_ = true;
  }
  ~StateClient() {
    if (context_) lws_context_destroy(context_);
  }
  StateClient(const StateClient&) = delete;
  StateClient& operator=(const StateClient&) = delete;

  // Reads until `done` holds, the connection ends or the timeout passes;
  // returns `done()`.
  bool wait_until(const std::function<bool()>& done) {
    const auto deadline = Clock::now() + kReplyTimeout;
    while (context_ && !done() && !failed_ && !closed_ && Clock::now() < deadline) {
      // The service call sleeps until something happens; the timer wakes it
      // to look at the deadline.
      lws_sul_schedule(context_, 0, &tick_, [](lws_sorted_usec_list_t*) {}, 50 * LWS_US_PER_MS);
      lws_service(context_, 0);
    }
    lws_sul_cancel(&tick_);
    return done();
  }
  bool wait_for_messages(std::size_t count) {
    return wait_until([&] { return messages_.size() >= count; });
  }
  bool wait_for_close() {
    wait_until([] { return false; });
    return closed_ || failed_;
  }

  const std::vector<std::string>& messages() const { return messages_; }
  bool connected() const { return connected_; }

 private:
  static int on_event(lws* wsi, lws_callback_reasons reason, void* /*session*/, void* in, std::size_t len) {
    auto* client = static_cast<StateClient*>(lws_context_user(lws_get_context(wsi)));
    if (!client) return 0;
    switch (reason) {
      case LWS_CALLBACK_CLIENT_ESTABLISHED:
        client->connected_ = true;
        break;
      case LWS_CALLBACK_CLIENT_RECEIVE:
        client->partial_.append(static_cast<const char*>(in), len);
        if (lws_is_final_fragment(wsi)) {
          client->messages_.push_back(std::move(client->partial_));
          client->partial_.clear();
        }
        break;
      case LWS_CALLBACK_CLIENT_CONNECTION_ERROR:
        client->failed_ = true;
        break;
      case LWS_CALLBACK_CLIENT_CLOSED:
        client->closed_ = true;
        break;
      default:
        break;
    }
    return 0;
  }
  static constexpr lws_protocols kProtocols[] = {
      {"state-client", on_event, 0, 0, 0, nullptr, 0},
      {nullptr, nullptr, 0, 0, 0, nullptr, 0},
  };

  const PageHeaders headers_;  // the library keeps pointers into them while it connects
  lws_context* context_ = nullptr;
  lws* wsi_ = nullptr;
  lws_sorted_usec_list_t tick_{};
  bool connected_ = false;
  bool failed_ = false;
  bool closed_ = false;
  std::string partial_;
  std::vector<std::string> messages_;
};

// The reply to `request` sent on a connection of its own, read until the
// server closes the connection, `complete` holds for what came, or the
// timeout passes.
std::string send_request(int port, const std::string& request,
                     const std::function<bool(const std::string&)>& complete = [](const std::string&) { return false; }) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return "no socket";
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string reply;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
      const auto deadline = Clock::now() + kReplyTimeout;
      char buffer[4096];
      while (Clock::now() < deadline && !complete(reply)) {
        pollfd readable{fd, POLLIN, 0};
        if (::poll(&readable, 1, 100) <= 0) continue;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        reply.append(buffer, static_cast<std::size_t>(n));
      }
    }
  }
  ::close(fd);
  return reply;
}

// A header line of a request; none when `value` is empty.
std::string header_line(const char* name, const std::string& value) {
  return value.empty() ? "" : name + (": " + value) + "\r\n";
}

// The whole reply to a plain HTTP GET of `path` with the Host header `host`
// (none when empty; the server's own address unless told).
std::string http_get(int port, const std::string& path, const std::optional<std::string>& host = std::nullopt) {
  return send_request(port, "GET " + path + " HTTP/1.1\r\n" + header_line("Host", host.value_or(own_host(port))) +
                            "Connection: close\r\n\r\n");
}

// The head of the server's reply to a WebSocket upgrade at /state with these
// Host and Origin headers (each left out when empty).
std::string upgrade_reply(int port, const PageHeaders& headers) {
  const std::string request = "GET /state HTTP/1.1\r\n" + header_line("Host", headers.host) +
                              header_line("Origin", headers.origin) +
                              "Upgrade: websocket\r\nConnection: Upgrade\r\n"
                              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
  const std::string reply =
      send_request(port, request, [](const std::string& got) { return got.find("\r\n\r\n") != std::string::npos; });
  return reply.substr(0, reply.find("\r\n\r\n"));
}

// The numbers the frames of a flood begin with, in the order they came.
std::vector<int> frame_numbers(const std::vector<std::string>& messages, std::size_t from) {
  std::vector<int> numbers;
  for (std::size_t i = from; i < messages.size(); ++i) numbers.push_back(std::stoi(messages[i]));
  return numbers;
}

TEST(LiveViewServer, NewClientGetsTheKeptMessagesThenEveryPublishedOneInOrder) {
  sim::LiveViewServer server(0, kPage);
  ASSERT_GT(server.port(), 0);
  server.publish(R"({"flight":"hover"})", Delivery::keep);
  server.publish(R"({"event":"armed"})", Delivery::keep);
  StateClient client(server.port());
  ASSERT_TRUE(client.wait_for_messages(2));
  std::vector<std::string> expected = {R"({"flight":"hover"})", R"({"event":"armed"})"};
  for (int i = 0; i < 200; ++i) {
    expected.push_back("message " + std::to_string(i));
    server.publish(expected.back(), Delivery::keep);
  }
  ASSERT_TRUE(client.wait_for_messages(expected.size()));
  EXPECT_EQ(client.messages(), expected);
}

TEST(LiveViewServer, EveryClientGetsEveryKeptMessage) {
  sim::LiveViewServer server(0, kPage);
  server.publish("greeting", Delivery::keep);
  StateClient first(server.port());
  StateClient second(server.port());
  ASSERT_TRUE(first.wait_for_messages(1));
  ASSERT_TRUE(second.wait_for_messages(1));
  std::vector<std::string> expected = {"greeting"};
  for (int i = 0; i < 50; ++i) {
    expected.push_back("event " + std::to_string(i));
    server.publish(expected.back(), Delivery::keep);
    // Frames between them may be dropped for a slow client, kept ones never.
    server.publish("frame " + std::to_string(i), Delivery::latest);
  }
  expected.emplace_back("frame 49");
  for (StateClient* client : {&first, &second}) {
    ASSERT_TRUE(client->wait_until([&] { return !client->messages().empty() && client->messages().back() == "frame 49"; }));
    std::vector<std::string> kept;
    for (const std::string& m : client->messages())
      if (m.rfind("frame", 0) != 0 || m == "frame 49") kept.push_back(m);
    EXPECT_EQ(kept, expected);
  }
}

TEST(LiveViewServer, StalledClientGetsTheNewestFrameWithoutABacklogOfOldOnes) {
  sim::LiveViewServer server(0, kPage);
  server.publish("greeting", Delivery::keep);
  StateClient client(server.port());
  ASSERT_TRUE(client.wait_for_messages(1));
  // The client reads nothing while far more frames are published than the
  // loopback socket's buffers hold (8 KiB each, 48 MiB in all).
  constexpr int kFrames = 6000;
  const std::string padding(8 * 1024, 'x');
  for (int i = 0; i < kFrames; ++i) server.publish(std::to_string(i) + " " + padding, Delivery::latest);
  const std::string newest = std::to_string(kFrames - 1) + " " + padding;
  ASSERT_TRUE(client.wait_until([&] { return client.messages().back() == newest; }));
  const std::vector<int> numbers = frame_numbers(client.messages(), 1);
  // Frames were dropped rather than queued for it, those it got came in
  // order, and the last is the newest.
  EXPECT_LT(numbers.size(), static_cast<std::size_t>(kFrames) / 2);
  EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()));
  EXPECT_EQ(numbers.back(), kFrames - 1);
}

TEST(LiveViewServer, ClientThatStopsReadingIsClosedPastItsCapWhileTheOthersAreServed) {
  sim::LiveViewServer server(0, kPage);
  server.publish("greeting", Delivery::keep);
  StateClient stalled(server.port());
  StateClient reading(server.port());
  ASSERT_TRUE(stalled.wait_for_messages(1));
  ASSERT_TRUE(reading.wait_for_messages(1));
  // More kept messages than the cap, and more beyond it than the loopback
  // socket's buffers hold for a client that never reads (some 4 MiB), so
  // that the rest wait in the server's queue for it. The reading client
  // takes each batch before the next, as a page that keeps up does.
  constexpr std::size_t kMessages = sim::LiveViewServer::kMaxQueuedPerClient + 12 * 1024;
  constexpr std::size_t kBatch = 1024;
  const std::string padding(1024, 'x');
  std::vector<std::string> expected = {"greeting"};
  while (expected.size() <= kMessages) {
    for (std::size_t i = 0; i < kBatch; ++i) {
      expected.push_back(std::to_string(expected.size()) + " " + padding);
      server.publish(expected.back(), Delivery::keep);
    }
    ASSERT_TRUE(reading.wait_for_messages(expected.size()));
  }
  // The stalled client gets what its socket held, in order, and is closed
  // without the rest.
  EXPECT_TRUE(stalled.wait_for_close());
  EXPECT_LT(stalled.messages().size(), expected.size());
  EXPECT_TRUE(std::equal(stalled.messages().begin(), stalled.messages().end(), expected.begin()));
  // The reading client got every message and is served on, as is one that
  // joins.
  EXPECT_EQ(reading.messages(), expected);
  expected.emplace_back("after");
  server.publish(expected.back(), Delivery::keep);
  ASSERT_TRUE(reading.wait_for_messages(expected.size()));
  EXPECT_EQ(reading.messages().back(), "after");
  StateClient joining(server.port());
  ASSERT_TRUE(joining.wait_for_messages(expected.size()));
  EXPECT_EQ(joining.messages(), expected);
}

TEST(LiveViewServer, ClientLeavingMidStreamLeavesTheOthersServed) {
  sim::LiveViewServer server(0, kPage);
  server.publish("greeting", Delivery::keep);
  StateClient staying(server.port());
  auto leaving = std::make_unique<StateClient>(server.port());
  ASSERT_TRUE(staying.wait_for_messages(1));
  ASSERT_TRUE(leaving->wait_for_messages(1));
  for (int i = 0; i < 20; ++i) server.publish("before " + std::to_string(i), Delivery::keep);
  ASSERT_TRUE(leaving->wait_for_messages(5));
  leaving.reset();  // gone without a closing handshake, with messages still on their way
  for (int i = 0; i < 20; ++i) server.publish("after " + std::to_string(i), Delivery::keep);
  ASSERT_TRUE(staying.wait_for_messages(41));
  EXPECT_EQ(staying.messages().back(), "after 19");
  StateClient joining(server.port());
  ASSERT_TRUE(joining.wait_for_messages(41));
  EXPECT_EQ(joining.messages(), staying.messages());
}

TEST(LiveViewServer, LiveFlightExample) {
  // What a live flight publishes: the flight's info and its timeline's
  // events as kept messages, the craft's state at each frame as the latest.
  sim::LiveViewServer server(0, kPage);
  server.publish(R"({"flight":{"scenario":"hover","engine":"native"}})", Delivery::keep);
  for (int i = 0; i < 100; ++i) server.publish(R"({"t":)" + std::to_string(i * 0.02) + "}", Delivery::latest);
  server.publish(R"({"event":{"t":1.98,"what":"armed"}})", Delivery::keep);
  server.publish(R"({"t":2.000000})", Delivery::latest);
  // A page opened mid-flight: the flight, the events so far, the newest frame.
  StateClient page(server.port());
  ASSERT_TRUE(page.wait_for_messages(3));
  EXPECT_EQ(page.messages(), (std::vector<std::string>{R"({"flight":{"scenario":"hover","engine":"native"}})",
                                                       R"({"event":{"t":1.98,"what":"armed"}})",
                                                       R"({"t":2.000000})"}));
  server.publish(R"({"t":2.020000})", Delivery::latest);
  ASSERT_TRUE(page.wait_for_messages(4));
  EXPECT_EQ(page.messages().back(), R"({"t":2.020000})");
}

TEST(LiveViewServer, ClosingTheServerClosesItsClients) {
  auto server = std::make_unique<sim::LiveViewServer>(0, kPage);
  server->publish("greeting", Delivery::keep);
  StateClient client(server->port());
  ASSERT_TRUE(client.wait_for_messages(1));
  server.reset();
  EXPECT_TRUE(client.wait_for_close());
}

TEST(LiveViewServer, ServesThePageAtTheRootAndNothingElse) {
  sim::LiveViewServer server(0, kPage);
  const std::string page = http_get(server.port(), "/");
  EXPECT_EQ(page.rfind("HTTP/1.1 200", 0), 0u) << page;
  const std::string lower = [&] {
    std::string s = page.substr(0, page.find("\r\n\r\n") + 2);
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }();
  EXPECT_NE(lower.find("\r\ncontent-type: text/html; charset=utf-8\r\n"), std::string::npos) << page;
  EXPECT_NE(lower.find("\r\ncache-control: no-store\r\n"), std::string::npos) << page;
  EXPECT_EQ(page.substr(page.find("\r\n\r\n") + 4), kPage);
  for (const char* path : {"/other", "/state", "/state/more", "/index.html"}) {
    const std::string reply = http_get(server.port(), path);
    EXPECT_EQ(reply.rfind("HTTP/1.1 404", 0), 0u) << path << ": " << reply;
    EXPECT_EQ(reply.find(kPage), std::string::npos) << path;
  }
  // WebSocket connections are taken at /state only.
  StateClient elsewhere(server.port(), "/other");
  EXPECT_TRUE(elsewhere.wait_for_close());
  EXPECT_FALSE(elsewhere.connected());
}

TEST(LiveViewServer, ServesThePageOpenedAtEitherOfItsLoopbackNames) {
  sim::LiveViewServer server(0, kPage);
  server.publish("greeting", Delivery::keep);
  for (const char* name : {"127.0.0.1", "localhost"}) {
    // What a browser sends for http://NAME:PORT/ and for the page's
    // WebSocket to ws://NAME:PORT/state.
    const std::string page = http_get(server.port(), "/", own_host(server.port(), name));
    EXPECT_EQ(page.rfind("HTTP/1.1 200", 0), 0u) << name << ": " << page;
    EXPECT_EQ(page.substr(page.find("\r\n\r\n") + 4), kPage) << name;
    StateClient client(server.port(), page_headers(server.port(), name));
    ASSERT_TRUE(client.wait_for_messages(1)) << name;
    EXPECT_EQ(client.messages(), std::vector<std::string>{"greeting"}) << name;
  }
}

// Another site's page, or a name of another site resolved to the loopback
// address (DNS rebinding), reaches the server with a Host header that is not
// its own: the page is refused to it.
TEST(LiveViewServer, ServesThePageOnlyToRequestsNamingItsOwnAddress) {
  sim::LiveViewServer server(0, kPage);
  const std::string port = std::to_string(server.port());
  const std::string other_port = std::to_string(server.port() == 65535 ? 1 : server.port() + 1);
  const struct {
    std::string host;  // empty: no Host header
    bool served;
  } cases[] = {
      {"127.0.0.1:" + port, true},
      {"localhost:" + port, true},
      {"LocalHost:" + port, true},  // names are not case-sensitive
      {"", false},
      {"127.0.0.1", false},
      {"localhost", false},
      {"127.0.0.1:" + other_port, false},
      {"rebound.example:" + port, false},
      {"localhost.rebound.example:" + port, false},
      {"127.0.0.1:" + port + ".rebound.example", false},
      {"127.0.0.1:" + port + "0", false},
      {"[::1]:" + port, false},
  };
  for (const auto& c : cases) {
    const std::string reply = http_get(server.port(), "/", c.host);
    EXPECT_EQ(reply.rfind(c.served ? "HTTP/1.1 200" : "HTTP/1.1 403", 0), 0u) << "Host " << c.host << ": " << reply;
    EXPECT_EQ(reply.find(kPage) != std::string::npos, c.served) << "Host " << c.host;
  }
}

// Browsers let any page open a WebSocket to any address, and say which page
// did in the Origin header: the flight is streamed only to the server's own
// page, or to a client that is no page at all (no Origin).
TEST(LiveViewServer, TakesWebSocketsOnlyFromItsOwnPage) {
  sim::LiveViewServer server(0, kPage);
  const std::string port = std::to_string(server.port());
  const std::string other_port = std::to_string(server.port() == 65535 ? 1 : server.port() + 1);
  const std::string own = "127.0.0.1:" + port;
  const struct {
    PageHeaders headers;  // an empty one is left out
    bool taken;
  } cases[] = {
      {{own, ""}, true},
      {{own, "http://127.0.0.1:" + port}, true},
      {{own, "http://localhost:" + port}, true},
      {{"localhost:" + port, "http://localhost:" + port}, true},
      {{own, "http://LOCALHOST:" + port}, true},
      {{own, "http://attacker.example"}, false},
      {{own, "http://attacker.example:" + port}, false},
      {{own, "null"}, false},
      {{own, "https://127.0.0.1:" + port}, false},
      {{own, "http://127.0.0.1:" + other_port}, false},  // another local server's page
      {{own, "http://127.0.0.1"}, false},
      {{own, "http://localhost:" + port + ".attacker.example"}, false},
      {{own, "http://127.0.0.1:" + port + "/"}, false},
      {{"", ""}, false},
      {{"", "http://127.0.0.1:" + port}, false},
      {{"rebound.example:" + port, ""}, false},
      {{"rebound.example:" + port, "http://rebound.example:" + port}, false},
  };
  for (const auto& c : cases) {
    const std::string reply = upgrade_reply(server.port(), c.headers);
    EXPECT_EQ(reply.rfind("HTTP/1.1 101", 0) == 0, c.taken)
        << "Host " << c.headers.host << ", Origin " << c.headers.origin << ": " << reply;
  }
  // A refused page's client is closed and never sees a message; the own
  // page's client, there all along, is served.
  server.publish("greeting", Delivery::keep);
  StateClient own_page(server.port());
  StateClient other_page(server.port(), {own, "http://attacker.example"});
  EXPECT_TRUE(other_page.wait_for_close());
  EXPECT_FALSE(other_page.connected());
  EXPECT_TRUE(other_page.messages().empty());
  ASSERT_TRUE(own_page.wait_for_messages(1));
  EXPECT_EQ(own_page.messages(), std::vector<std::string>{"greeting"});
}

TEST(LiveViewServer, ServesAPageLargerThanOneWrite) {
  std::string large = "<!doctype html><script>";
  for (int i = 0; large.size() < 300 * 1024; ++i) large += "// line " + std::to_string(i) + "\n";
  large += "</script>";
  sim::LiveViewServer server(0, large);
  const std::string reply = http_get(server.port(), "/");
  ASSERT_NE(reply.find("\r\n\r\n"), std::string::npos);
  EXPECT_EQ(reply.substr(reply.find("\r\n\r\n") + 4), large);
}

// The local addresses of the listening TCP sockets on `port`, as the kernel
// lists them (hexadecimal address:port, e.g. 0100007F:1F90 for 127.0.0.1:8080).
std::vector<std::string> listening_addresses(const char* table, int port) {
  std::ifstream in(table);
  std::string line;
  std::getline(in, line);  // the heading
  std::vector<std::string> found;
  char port_hex[8];
  std::snprintf(port_hex, sizeof port_hex, ":%04X", port);
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    if (state == "0A" && local.size() > 5 && local.compare(local.size() - 5, 5, port_hex) == 0) found.push_back(local);
  }
  return found;
}

TEST(LiveViewServer, ListensOnTheLoopbackAddressOnly) {
  sim::LiveViewServer server(0, kPage);
  char loopback[16];
  std::snprintf(loopback, sizeof loopback, "0100007F:%04X", server.port());
  EXPECT_EQ(listening_addresses("/proc/net/tcp", server.port()), std::vector<std::string>{loopback});
  EXPECT_TRUE(listening_addresses("/proc/net/tcp6", server.port()).empty());
}

TEST(LiveViewServer, APortItCannotListenOnIsOneLineNamingIt) {
  sim::LiveViewServer taken(0, kPage);
  const std::string taken_port = std::to_string(taken.port());
  struct Case {
    int port;
    std::string names;
  } cases[] = {
      {taken.port(), "cannot listen on 127.0.0.1:" + taken_port + ": Address already in use"},
      {-1, "cannot listen on 127.0.0.1:-1: not a port number"},
      {65536, "cannot listen on 127.0.0.1:65536: not a port number"},
  };
  for (const Case& c : cases) {
    try {
      sim::LiveViewServer server(c.port, kPage);
      ADD_FAILURE() << "port " << c.port << " was taken";
    } catch (const sim::ListenError& e) {
      const std::string what = e.what();
      EXPECT_EQ(what.rfind(c.names, 0), 0u) << what;
      EXPECT_EQ(what.find('\n'), std::string::npos) << what;
    }
  }
  // The taken port's server still serves.
  EXPECT_EQ(http_get(taken.port(), "/").rfind("HTTP/1.1 200", 0), 0u);
}

}  // namespace
