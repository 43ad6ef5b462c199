#include "report/live_view_server.h"

#include <libwebsockets.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
#include <optional>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace sim {

namespace {

constexpr const char* kLoopbackAddress = "127.0.0.1";
constexpr const char* kStatePath = "/state";
// The page goes out in pieces of this size, one per writable turn, so that a
// large page never sits whole in the library's own send buffer.
constexpr std::size_t kPageChunk = std::size_t{16} * 1024;

std::string listen_failure(int port, const std::string& reason) {
  return std::string("cannot listen on ") + kLoopbackAddress + ":" + std::to_string(port) + ": " + reason;
}

// Binds a socket of our own to the address first, so that a port in use or
// a missing socket is reported with the system's own reason (the library
// would only log its own error line) and before its context exists.
void check_can_listen(int port) {
  if (port < 0 || port > 65535) throw ListenError(listen_failure(port, "not a port number (0..65535)"));
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw ListenError(listen_failure(port, std::strerror(errno)));
  // As the library sets it: a port whose last connections wait out their
  // close (TIME_WAIT) is free to listen on again.
  const int reuse = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  const int error = errno;
  ::close(fd);
  if (!bound) throw ListenError(listen_failure(port, std::strerror(error)));
}

// The value of the request's header `token`; none when it has no such header
// (or one longer than a request's headers can be).
std::optional<std::string> header(lws* wsi, lws_token_indexes token) {
  const int length = lws_hdr_total_length(wsi, token);
  if (length <= 0) return std::nullopt;
  std::string value(static_cast<std::size_t>(length) + 1, '\0');
  if (lws_hdr_copy(wsi, value.data(), length + 1, token) != length) return std::nullopt;
  value.resize(static_cast<std::size_t>(length));
  return value;
}

// Whether `value` names this server as `prefix` + one of its loopback names +
// ":" + `port`. Names are compared without regard to case, as in a URL.
bool names_this_server(const std::string& value, const char* prefix, int port) {
  for (const char* name : {kLoopbackAddress, "localhost"}) {
    const std::string own = prefix + std::string(name) + ":" + std::to_string(port);
    if (::strcasecmp(value.c_str(), own.c_str()) == 0) return true;
  }
  return false;
}

// Whether a request was meant for this server: its Host header is one of the
// server's own loopback names with its port. Any other name reached it
// through a name resolved to the loopback address (DNS rebinding) and is
// refused, so that a page of another site never reads the flight.
bool asks_for_this_server(lws* wsi, int port) {
  const std::optional<std::string> host = header(wsi, WSI_TOKEN_HOST);
  return host && names_this_server(*host, "", port);
}

// Whether a WebSocket upgrade may be taken: it asks for this server, and a
// page that opens it (browsers send its Origin) is this server's own page.
// Browsers let any page open a WebSocket to any address; the Origin check is
// what keeps other pages from reading the flight.
bool upgrade_from_own_page(lws* wsi, int port) {
  if (!asks_for_this_server(wsi, port)) return false;
  const std::optional<std::string> origin = header(wsi, WSI_TOKEN_ORIGIN);
  return !origin || names_this_server(*origin, "http://", port);
}

// What the library keeps for each connection of the protocol: how much of
// the page an HTTP connection has been sent. It allocates it zeroed.
struct HttpSession {
  std::size_t page_sent;
};

int serve(lws* wsi, lws_callback_reasons reason, void* session, void* in, std::size_t len);

const lws_protocols kProtocols[] = {
    // The first protocol is the default one: HTTP requests and WebSocket
    // connections that ask for no subprotocol (a browser's plain
    // `new WebSocket(url)`) come to it.
    {"live-view", serve, sizeof(HttpSession), 0, 0, nullptr, 0},
    {nullptr, nullptr, 0, 0, 0, nullptr, 0},
};

}  // namespace

class LiveViewServer::Service {
 public:
  Service(int port, std::string page) : page_(std::move(page)) {
    check_can_listen(port);
    // Only the library's errors, on stderr (its default output).
    lws_set_log_level(LLL_ERR, nullptr);
    lws_context_creation_info info{};
    info.port = port;
    info.iface = kLoopbackAddress;
    info.protocols = kProtocols;
    info.gid = -1;
    info.uid = -1;
    info.user = this;
    info.options = LWS_SERVER_OPTION_DISABLE_IPV6 | LWS_SERVER_OPTION_FAIL_UPON_UNABLE_TO_BIND;
    context_ = lws_create_context(&info);
    if (!context_) throw ListenError(listen_failure(port, "the WebSocket server could not start"));
    port_ = lws_get_vhost_listen_port(lws_get_vhost_by_name(context_, "default"));
    thread_ = std::thread([this] { run(); });
  }

  ~Service() {
    stopping_ = true;
    lws_cancel_service(context_);
    thread_.join();
    // Closes every connection that is still open.
    lws_context_destroy(context_);
  }

  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  int port() const { return port_; }

  bool wait_for_client(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return connected_.wait_for(lock, timeout, [this] { return !clients_.empty(); });
  }

  void publish(std::string message, Delivery delivery) {
    Queued queued{std::make_shared<const std::string>(std::move(message)), delivery};
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (delivery == Delivery::keep)
        kept_.push_back(queued.text);
      else
        newest_ = queued.text;
      for (auto& [wsi, client] : clients_) enqueue(client, queued);
    }
    lws_cancel_service(context_);
  }

  // The library's callback, on the service thread (or in lws_context_destroy,
  // after the thread has stopped).
  int on_event(lws* wsi, lws_callback_reasons reason, HttpSession* session, void* in) {
    switch (reason) {
      case LWS_CALLBACK_HTTP:
        return start_http(wsi, session, static_cast<const char*>(in));
      case LWS_CALLBACK_HTTP_WRITEABLE:
        return send_page(wsi, session);
      case LWS_CALLBACK_FILTER_PROTOCOL_CONNECTION:
        return is_state_path(wsi) && upgrade_from_own_page(wsi, port_) ? 0 : 1;
      case LWS_CALLBACK_ESTABLISHED:
        add_client(wsi);
        return 0;
      case LWS_CALLBACK_SERVER_WRITEABLE:
        return send_next(wsi);
      case LWS_CALLBACK_CLOSED: {
        std::lock_guard<std::mutex> lock(mutex_);
        clients_.erase(wsi);
        return 0;
      }
      case LWS_CALLBACK_EVENT_WAIT_CANCELLED:
        ask_to_write();
        return 0;
      default:
        return 0;
    }
  }

 private:
  struct Queued {
    std::shared_ptr<const std::string> text;
    Delivery delivery;
  };
  using Queue = std::deque<Queued>;
  struct Client {
    Queue queue;  // what it has not been sent yet
    // It passed the cap: nothing more is queued for it, and the service
    // thread closes it.
    bool overflowed = false;
  };

  // A latest message takes the place of a latest one still waiting at the
  // end of the queue, so a client that does not keep up holds at most one
  // frame between two kept messages. A client whose queue passes the cap
  // drops it and is to be closed.
  static void enqueue(Client& client, const Queued& queued) {
    if (client.overflowed) return;
    Queue& queue = client.queue;
    if (queued.delivery == Delivery::latest && !queue.empty() && queue.back().delivery == Delivery::latest) {
      queue.back() = queued;
      return;
    }
    queue.push_back(queued);
    if (queue.size() > kMaxQueuedPerClient) {
      client.overflowed = true;
      Queue().swap(queue);
    }
  }

  void run() {
    while (!stopping_)
      if (lws_service(context_, 0) < 0) break;
  }

  static bool is_state_path(lws* wsi) {
    char uri[64];
    const int length = lws_hdr_copy(wsi, uri, sizeof uri, WSI_TOKEN_GET_URI);
    return length > 0 && std::strcmp(uri, kStatePath) == 0;
  }

  int start_http(lws* wsi, HttpSession* session, const char* path) {
    if (!asks_for_this_server(wsi, port_)) return refuse_http(wsi, HTTP_STATUS_FORBIDDEN);
    if (!path || std::strcmp(path, "/") != 0) return refuse_http(wsi, HTTP_STATUS_NOT_FOUND);
    unsigned char headers[LWS_PRE + 512];
    unsigned char* start = &headers[LWS_PRE];
    unsigned char* p = start;
    unsigned char* end = &headers[sizeof headers - 1];
    static constexpr char kNoStore[] = "no-store";
    if (lws_add_http_common_headers(wsi, HTTP_STATUS_OK, "text/html; charset=utf-8", page_.size(), &p, end) ||
        lws_add_http_header_by_token(wsi, WSI_TOKEN_HTTP_CACHE_CONTROL,
                                     reinterpret_cast<const unsigned char*>(kNoStore), sizeof kNoStore - 1, &p,
                                     end) ||
        lws_finalize_write_http_header(wsi, start, &p, end))
      return -1;
    session->page_sent = 0;
    lws_callback_on_writable(wsi);
    return 0;
  }

  // Answers the request with `status` and no page.
  static int refuse_http(lws* wsi, unsigned int status) {
    if (lws_return_http_status(wsi, status, nullptr)) return -1;
    return lws_http_transaction_completed(wsi) ? -1 : 0;
  }

  int send_page(lws* wsi, HttpSession* session) {
    const std::size_t sent = session->page_sent;
    const std::size_t length = std::min(kPageChunk, page_.size() - sent);
    const bool last = sent + length == page_.size();
    scratch_.resize(LWS_PRE + length);
    std::memcpy(scratch_.data() + LWS_PRE, page_.data() + sent, length);
    const int written = lws_write(wsi, scratch_.data() + LWS_PRE, length, last ? LWS_WRITE_HTTP_FINAL : LWS_WRITE_HTTP);
    if (written < 0 || static_cast<std::size_t>(written) != length) return -1;
    session->page_sent = sent + length;
    if (last) return lws_http_transaction_completed(wsi) ? -1 : 0;
    lws_callback_on_writable(wsi);
    return 0;
  }

  // A new client gets the kept messages so far, then the newest frame.
  void add_client(lws* wsi) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      Queue& queue = clients_[wsi].queue;
      for (const auto& text : kept_) queue.push_back({text, Delivery::keep});
      if (newest_) queue.push_back({newest_, Delivery::latest});
    }
    connected_.notify_all();
    lws_callback_on_writable(wsi);
  }

  // Sends the client's next message; one write per writable turn, as the
  // library asks.
  int send_next(lws* wsi) {
    std::shared_ptr<const std::string> text;
    bool more = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto client = clients_.find(wsi);
      if (client == clients_.end()) return 0;
      if (client->second.overflowed) return -1;
      Queue& queue = client->second.queue;
      if (queue.empty()) return 0;
      text = std::move(queue.front().text);
      queue.pop_front();
      more = !queue.empty();
    }
    scratch_.resize(LWS_PRE + text->size());
    std::memcpy(scratch_.data() + LWS_PRE, text->data(), text->size());
    const int written = lws_write(wsi, scratch_.data() + LWS_PRE, text->size(), LWS_WRITE_TEXT);
    if (written < 0 || static_cast<std::size_t>(written) != text->size()) return -1;
    if (more) lws_callback_on_writable(wsi);
    return 0;
  }

  // After publish() woke the loop: every client with something queued is
  // asked to write it when its socket can take it, and every client that
  // passed the cap is closed. A stalled client's socket never becomes
  // writable, so it is closed from here, by the library on this thread once
  // the callback has returned (its closing callback takes the lock).
  void ask_to_write() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [wsi, client] : clients_)
      if (client.overflowed)
        lws_set_timeout(wsi, PENDING_TIMEOUT_USER_OK, LWS_TO_KILL_ASYNC);
      else if (!client.queue.empty())
        lws_callback_on_writable(wsi);
  }

  const std::string page_;
  lws_context* context_ = nullptr;
  int port_ = 0;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  // The service thread's buffer for one write, with the library's room
  // before the payload.
  std::vector<unsigned char> scratch_;

  std::mutex mutex_;
  std::condition_variable connected_;  // a client came
  std::vector<std::shared_ptr<const std::string>> kept_;
  std::shared_ptr<const std::string> newest_;
  std::unordered_map<lws*, Client> clients_;
};

namespace {

int serve(lws* wsi, lws_callback_reasons reason, void* session, void* in, std::size_t /*len*/) {
  auto* service = static_cast<LiveViewServer::Service*>(lws_context_user(lws_get_context(wsi)));
  if (!service) return 0;
  return service->on_event(wsi, reason, static_cast<HttpSession*>(session), in);
}

}  // namespace

LiveViewServer::LiveViewServer(int port, std::string page)
    : service_(std::make_unique<Service>(port, std::move(page))) {}

LiveViewServer::~LiveViewServer() = default;

int LiveViewServer::port() const { return service_->port(); }

bool LiveViewServer::wait_for_client(std::chrono::milliseconds timeout) { return service_->wait_for_client(timeout); }

void LiveViewServer::publish(std::string message, Delivery delivery) {
  service_->publish(std::move(message), delivery);
}

}  // namespace sim
