#include "board/virtual_clock.h"

#include <memory>
#include <utility>

namespace sim {

void VirtualClock::schedule(uint64_t at, Action action) {
  events_.push(Event{at, order_++, std::move(action)});
  next_due_ = events_.top().at;
}

void VirtualClock::schedule_every(uint64_t first, uint64_t period, Action action) {
  auto repeat = std::make_shared<Action>();
  auto shared_action = std::make_shared<Action>(std::move(action));
  // The repeating closure holds the action and reschedules itself.
  *repeat = [this, period, shared_action, weak = std::weak_ptr<Action>(repeat)] {
    (*shared_action)();
    if (auto self = weak.lock()) schedule(now_ + period, [self] { (*self)(); });
  };
  schedule(first, [repeat] { (*repeat)(); });
}

void VirtualClock::fire_until(uint64_t cycle) {
  while (!events_.empty() && events_.top().at <= cycle) {
    // Moved out before the pop; the pop compares only the times and orders, which a move keeps.
    Event event = std::move(const_cast<Event&>(events_.top()));
    events_.pop();
    next_due_ = events_.empty() ? UINT64_MAX : events_.top().at;
    if (event.at > now_) now_ = event.at;
    ++fired_;
    event.action();  // may schedule more events, or throw to end a run
  }
  next_due_ = events_.empty() ? UINT64_MAX : events_.top().at;
  if (cycle > now_) now_ = cycle;
}

}  // namespace sim
