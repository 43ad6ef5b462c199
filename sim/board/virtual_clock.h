// The board's virtual time: core clock cycles at 48 MHz since power-on.
//
// Models read the time from here and act lazily; things that must happen at a
// moment of their own (a sensor sample, a physics step, the end of a run) are
// scheduled as events, which fire in time order as the clock passes them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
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

  // Moves time forward by `cycles` when no event falls due on the way, and
  // says whether it did: the caller advances otherwise.
  bool advance_before_next_event(uint64_t cycles) {
    const uint64_t cycle = now_ + cycles;
    if (cycle >= next_due_) return false;
    if (cycle > now_) now_ = cycle;
    return true;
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
  // The queue holds small entries ordered by time, then by the order of
  // scheduling; each names the slot that holds its action. A repeating
  // event keeps its slot and goes back into the queue after each run, as if
  // scheduled again at that moment. Each slot lives on its own: an action
  // that runs may schedule others, and the slots added must not move it.
  struct Entry {
    uint64_t at;
    uint64_t order;
    uint32_t slot;
  };
  struct Later {
    bool operator()(const Entry& a, const Entry& b) const { return a.at != b.at ? a.at > b.at : a.order > b.order; }
  };
  struct Slot {
    Action action;
    uint64_t period = 0;  // 0: runs once
  };

  uint32_t take_slot(Action action, uint64_t period);
  void push(uint64_t at, uint32_t slot);
  void fire_until(uint64_t cycle);

  uint64_t now_ = 0;
  uint64_t next_due_ = UINT64_MAX;
  uint64_t order_ = 0;
  uint64_t fired_ = 0;
  std::vector<Entry> queue_;  // a heap by Later
  std::vector<std::unique_ptr<Slot>> slots_;
  std::vector<uint32_t> free_slots_;
};

}  // namespace sim
