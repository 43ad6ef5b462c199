#include "board/register_model.h"

#include <utility>

namespace sim {

void RegisterModel::define(uint32_t offset, const char* name, uint32_t reset, uint32_t writable, ReadHook on_read,
                           WriteHook on_write) {
  size_t index = offset / 4;
  if (registers_.size() <= index) registers_.resize(index + 1);
  registers_[index] = Register{name, reset, writable, std::move(on_read), std::move(on_write), reset};
}

void RegisterModel::no_register(uint32_t offset, bool is_write) const {
  throw BusError(offset, is_write, std::string(name_) + " has no register at this offset");
}

void RegisterModel::reset() {
  for (Register& r : registers_) r.value = r.reset;
  update();
}

uint32_t RegisterModel::read(uint32_t offset, unsigned size) {
  Register& r = lookup(offset, false);
  uint32_t word = r.on_read ? r.on_read(r.value) : r.value;
  unsigned shift = (offset & 3u) * 8u;
  uint32_t mask = size >= 4 ? 0xFFFFFFFFu : ((1u << (size * 8u)) - 1u);
  return (word >> shift) & mask;
}

void RegisterModel::write(uint32_t offset, uint32_t value, unsigned size) {
  Register& r = lookup(offset, true);
  // A narrow write reaches only its byte lanes of the register.
  unsigned shift = (offset & 3u) * 8u;
  uint32_t lanes = size >= 4 ? 0xFFFFFFFFu : (((1u << (size * 8u)) - 1u) << shift);
  uint32_t written = (value << shift) & lanes;
  uint32_t before = r.value;
  uint32_t mask = r.writable & lanes;
  r.value = (before & ~mask) | (written & mask);
  if (r.on_write) r.on_write(before, written);
  update();
}

}  // namespace sim
