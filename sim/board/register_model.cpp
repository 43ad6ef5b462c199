#include "board/register_model.h"

#include <utility>

namespace sim {

void RegisterModel::define(uint32_t offset, const char* name, uint32_t reset, uint32_t writable, ReadHook on_read,
                           WriteHook on_write) {
  size_t index = offset / 4;
  if (registers_.size() <= index) registers_.resize(index + 1);
  registers_[index] = Register{name, reset, writable, std::move(on_read), std::move(on_write), {}, reset};
}

void RegisterModel::peek_as(uint32_t offset, PeekHook on_peek) { lookup(offset, false).on_peek = std::move(on_peek); }

std::optional<uint32_t> RegisterModel::peek(uint32_t offset, unsigned size) {
  size_t index = offset / 4;
  if (index >= registers_.size() || registers_[index].name == nullptr) return std::nullopt;
  const Register& r = registers_[index];
  uint32_t word;
  if (r.on_peek) {
    word = r.on_peek(r.value);
  } else if (!r.on_read) {
    word = r.value;
  } else {
    return std::nullopt;
  }
  unsigned shift = (offset & 3u) * 8u;
  uint32_t mask = size >= 4 ? 0xFFFFFFFFu : ((1u << (size * 8u)) - 1u);
  return (word >> shift) & mask;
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
