#include "report/live_view_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <libwebsockets.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Delivery = sim::LiveViewServer::Delivery;
using Clock = std::chrono::steady_clock;

// Every wait on the server's replies gives up after this long: generous, so
// that a loaded machine or the sanitizers never fail a test that would pass.
constexpr auto kReplyTimeout = std::chrono::seconds(20);

const std::string kPage = "<!doctype html><title>live</title><p>the live view</p>";

// A WebSocket client on libwebsockets' client API, with a context of its own.
// It reads only while a test waits on it, so between waits it stands for a
// page that has stopped reading.
class StateClient {
 public:
  explicit StateClient(int port, const char* path = "/state") {
    lws_context_creation_info info{};
    info.port = CONTEXT_PORT_NO_LISTEN;
    info.protocols = kProtocols;
    info.gid = -1;
    info.uid = -1;
    info.user = this;
    context_ = lws_create_context(&info);
    if (!context_) return;
    lws_client_connect_info connect{};
    connect.context = context_;
    connect.address = "127.0.0.1";
    connect.port = port;
    connect.path = path;
    connect.host = "127.0.0.1";
    connect.origin = "127.0.0.1";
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

  lws_context* context_ = nullptr;
  lws* wsi_ = nullptr;
  lws_sorted_usec_list_t tick_{};
  bool connected_ = false;
  bool failed_ = false;
  bool closed_ = false;
  std::string partial_;
  std::vector<std::string> messages_;
};

// The whole reply to a plain HTTP GET of `path`, read until the server
// closes the connection (or the timeout passes).
std::string http_get(int port, const std::string& path) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return "no socket";
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string reply;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
      const auto deadline = Clock::now() + kReplyTimeout;
      char buffer[4096];
      while (Clock::now() < deadline) {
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
