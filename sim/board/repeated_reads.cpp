#include "board/repeated_reads.h"

namespace sim {

void RepeatedReads::drop() {
  for (Kept& k : kept_) k.until = 0;
}

bool RepeatedReads::still_holds() {
  if (bus_.writes() == writes_ && clock_.events_fired() == events_) return true;
  drop();
  writes_ = bus_.writes();
  events_ = clock_.events_fired();
  return false;
}

std::optional<RepeatedReads::KeptRead> RepeatedReads::kept(uint32_t address, unsigned size) const {
  if (!enabled_ || bus_.writes() != writes_ || clock_.events_fired() != events_) return std::nullopt;
  const Kept& slot = kept_[slot_of(address)];
  if (slot.address != address || slot.size != size || clock_.now() >= slot.until) return std::nullopt;
  return KeptRead{slot.value, slot.until};
}

uint32_t RepeatedReads::read_through(uint32_t address, unsigned size) {
  if (!enabled_) return bus_.read(address, size);
  const uint64_t now = clock_.now();
  still_holds();
  Kept& slot = kept_[slot_of(address)];
  if (slot.address == address && slot.size == size && now < slot.until) return slot.value;
  uint64_t until = 0;
  uint32_t value = bus_.read(address, size, until);
  // The read changed something, or promised nothing: nothing kept earlier holds either.
  if (!still_holds() || until <= now) drop();
  if (until > now) slot = Kept{address, size, value, until};
  return value;
}

}  // namespace sim
