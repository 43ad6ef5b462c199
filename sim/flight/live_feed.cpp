#include "flight/live_feed.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

#include "flight/record_stream.h"

namespace sim {

namespace {

// A message: its kind in the first byte, then its value's bytes.
enum MessageKind : char { kControls = 'C', kQuit = 'Q', kRow = 'R', kEvent = 'E' };

template <class T>
std::string message(MessageKind kind, const T& value) {
  ByteWriter bytes;
  RecordWriter out(bytes);
  out(value);
  return std::string(1, kind) + bytes.bytes();
}

// Rows and events are plain records of a fixed size (no strings or lists),
// so each fits one message whatever it holds: a row goes as its bytes; an
// event as its fields and the index of its payload's alternative, never more
// than its own size and that index. The receiving side reads messages of at
// most kMaxChannelMessage bytes: a larger one would arrive cut short.
static_assert(std::is_trivially_copyable_v<LogRow> && 1 + sizeof(LogRow) <= kMaxChannelMessage);
static_assert(std::is_trivially_copyable_v<TimelineEvent> &&
              1 + sizeof(TimelineEvent) + sizeof(uint64_t) <= kMaxChannelMessage);

template <class T>
T value_of(const std::string& message) {
  const std::string body = message.substr(1);
  RecordReader in(body);
  T value{};
  in(value);
  return value;
}

class InProcessFeed : public LiveFeed {
 public:
  explicit InProcessFeed(const LivePilot& pilot) : pilot_(pilot) {}
  PilotControls controls() override { return pilot_.controls(); }
  bool quit() override { return pilot_.quit && pilot_.quit(); }
  void row(const LogRow& row) override {
    if (pilot_.on_row) pilot_.on_row(row);
  }
  void event(const TimelineEvent& event) override {
    if (pilot_.on_event) pilot_.on_event(event);
  }

 private:
  const LivePilot& pilot_;
};

class ChannelFeed : public LiveFeed {
 public:
  ChannelFeed(const MessageChannel& channel, const PilotControls& start) : channel_(channel), newest_(start) {}
  void take_news() override {
    while (std::optional<std::string> m = channel_.receive()) {
      if (m->empty()) continue;
      if ((*m)[0] == kControls) newest_ = value_of<PilotControls>(*m);
      if ((*m)[0] == kQuit) quit_ = true;
    }
  }
  PilotControls controls() override { return newest_; }
  bool quit() override { return quit_; }
  void row(const LogRow& row) override { channel_.send(message(kRow, row)); }
  void event(const TimelineEvent& event) override { channel_.send(message(kEvent, event)); }

 private:
  MessageChannel channel_;
  PilotControls newest_;
  bool quit_ = false;
};

}  // namespace

std::unique_ptr<LiveFeed> in_process_feed(const LivePilot& pilot) { return std::make_unique<InProcessFeed>(pilot); }

std::unique_ptr<LiveFeed> channel_feed(const MessageChannel& channel, const PilotControls& start) {
  return std::make_unique<ChannelFeed>(channel, start);
}

void LiveServer::serve(const MessageChannel& channel) {
  while (std::optional<std::string> m = channel.receive()) {
    if (m->empty()) continue;
    if ((*m)[0] == kRow && pilot_.on_row) pilot_.on_row(value_of<LogRow>(*m));
    if ((*m)[0] == kEvent && pilot_.on_event) pilot_.on_event(value_of<TimelineEvent>(*m));
  }
  PilotControls now = pilot_.controls();
  // A message that does not go now goes at the next call.
  if (now != sent_ && channel.send(message(kControls, now))) sent_ = now;
  if (!quit_sent_ && pilot_.quit && pilot_.quit()) quit_sent_ = channel.send(std::string(1, kQuit));
}

}  // namespace sim
