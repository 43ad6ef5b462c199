#include "board/virtual_clock.h"

#include <algorithm>
#include <utility>

namespace sim {

uint32_t VirtualClock::take_slot(Action action, uint64_t period) {
  if (free_slots_.empty()) {
    slots_.push_back(std::make_unique<Slot>(Slot{std::move(action), period}));
    return static_cast<uint32_t>(slots_.size() - 1);
  }
  const uint32_t index = free_slots_.back();
  free_slots_.pop_back();
  Slot& slot = *slots_[index];
  slot.action = std::move(action);
  slot.period = period;
  return index;
}

void VirtualClock::push(uint64_t at, uint32_t slot) {
  queue_.push_back(Entry{at, order_++, slot});
  std::push_heap(queue_.begin(), queue_.end(), Later{});
  next_due_ = queue_.front().at;
}

void VirtualClock::schedule(uint64_t at, Action action) { push(at, take_slot(std::move(action), 0)); }

void VirtualClock::schedule_every(uint64_t first, uint64_t period, Action action) {
  push(first, take_slot(std::move(action), period));
}

void VirtualClock::fire_until(uint64_t cycle) {
  while (!queue_.empty() && queue_.front().at <= cycle) {
    const Entry entry = queue_.front();
    std::pop_heap(queue_.begin(), queue_.end(), Later{});
    queue_.pop_back();
    next_due_ = queue_.empty() ? UINT64_MAX : queue_.front().at;
    if (entry.at > now_) now_ = entry.at;
    ++fired_;
    Slot& slot = *slots_[entry.slot];
    if (slot.period == 0) {
      Action action = std::move(slot.action);
      slot.action = nullptr;
      free_slots_.push_back(entry.slot);
      action();  // may schedule more events, or throw to end a run
    } else {
      // Runs in place (it stays where it is while the action adds events),
      // then comes round again from the moment it ran; an action that
      // throws ends its repetition.
      slot.action();
      push(now_ + slot.period, entry.slot);
    }
  }
  next_due_ = queue_.empty() ? UINT64_MAX : queue_.front().at;
  if (cycle > now_) now_ = cycle;
}

}  // namespace sim
