// The board's virtual time: core clock cycles at 48 MHz since power-on.
//
// Models read the time from here and act lazily; things that must happen at a
// moment of their own (a sensor sample, a physics step, the end of a run) are
// scheduled as events, which fire in time order as the clock passes them.
#pragma once

#include <cstdint>
#include <functional>
#include <queue>
#include <vector>

namespace sim {

inline constexpr uint64_t kCoreHz = 48'000'000;
inline constexpr uint64_t kCyclesPerMicrosecond = kCoreHz / 1'000'000;

// Rounds to the nearest cycle. Adding a half is exact rounding here: times are
// never negative, and std::llround is not constexpr.
constexpr uint64_t microseconds(double us) {
  return static_cast<uint64_t>(us * kCyclesPerMicrosecond + 0.5);  // NOLINT(bugprone-incorrect-roundings): see above
}
constexpr uint64_t milliseconds(double ms) { return microseconds(ms * 1000.0); }
constexpr uint64_t seconds(double s) { return microseconds(s * 1e6); }
constexpr double to_seconds(uint64_t cycles) { return static_cast<double>(cycles) / kCoreHz; }

class VirtualClock {
 public:
  using Action = std::function<void()>;

  uint64_t now() const { return now_; }
  double now_seconds() const { return to_seconds(now_); }

  // Moves time forward, firing every event that falls due on the way.
  void advance(uint64_t cycles) { advance_to(now_ + cycles); }
  void advance_to(uint64_t cycle) {
    if (cycle < next_due_) {
      if (cycle > now_) now_ = cycle;
      return;
    }
    fire_until(cycle);
  }

  // Runs `action` when the clock reaches `at` (at once on the next advance if `at` has passed).
  void schedule(uint64_t at, Action action);
  // Runs `action` every `period` cycles, the first time at `first`.
  void schedule_every(uint64_t first, uint64_t period, Action action);

  // The moment of the next event, or UINT64_MAX.
  uint64_t next_event() const { return next_due_; }
  // Events fired so far.
  uint64_t events_fired() const { return fired_; }

 private:
  struct Event {
    uint64_t at;
    uint64_t order;
    Action action;
  };
  struct Later {
    bool operator()(const Event& a, const Event& b) const { return a.at != b.at ? a.at > b.at : a.order > b.order; }
  };

  void fire_until(uint64_t cycle);

  uint64_t now_ = 0;
  uint64_t next_due_ = UINT64_MAX;
  uint64_t order_ = 0;
  uint64_t fired_ = 0;
  std::priority_queue<Event, std::vector<Event>, Later> events_;
};

}  // namespace sim
