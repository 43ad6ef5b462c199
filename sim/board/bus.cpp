#include "board/bus.h"

#include <cstdio>
#include <utility>

namespace sim {

namespace {
// Whether `address` is not a multiple of `size`: with a mask for the sizes
// of real accesses (powers of two), which spares every access a division.
bool unaligned(uint32_t address, unsigned size) {
  if ((size & (size - 1)) == 0) return (address & (size - 1)) != 0;
  return address % size != 0;
}

std::string describe(uint32_t address, bool is_write, const std::string& why) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s 0x%08X: ", is_write ? "write to" : "read from", address);
  return buf + why;
}
}  // namespace

BusError::BusError(uint32_t address, bool is_write, const std::string& why)
    : std::runtime_error(describe(address, is_write, why)), address_(address), is_write_(is_write) {}

void Bus::map(uint32_t base, uint32_t size, BusDevice& device) {
  for (const Mapping& m : mappings_) {
    if (base < m.base + m.size && m.base < base + size) {
      throw std::logic_error(std::string("bus: ") + device.name() + " overlaps " + m.device->name());
    }
  }
  mappings_.push_back(Mapping{base, size, &device});
  found_.fill(nullptr);  // the mappings may have moved
}

const Bus::Mapping* Bus::find(uint32_t address) {
  const Mapping*& found = found_[page_slot(address)];
  if (found != nullptr && address - found->base < found->size) return found;
  for (const Mapping& m : mappings_) {
    if (address - m.base < m.size) {
      found = &m;
      return found;
    }
  }
  return nullptr;
}

std::optional<uint32_t> Bus::peek(uint32_t address, unsigned size) {
  for (const Mapping& m : mappings_) {
    if (address - m.base < m.size && address % size == 0) return m.device->peek(address - m.base, size);
  }
  return std::nullopt;
}

BusDevice* Bus::device_at(uint32_t address) {
  const Mapping* m = find(address);
  return m != nullptr ? m->device : nullptr;
}

void Bus::refuse(uint32_t address, std::string why) {
  refused_.push_back(Refusal{address & ~3u, std::move(why)});
  ++writes_;
}

void Bus::check_refused(uint32_t address, bool is_write) const {
  for (const Refusal& r : refused_) {
    if ((address & ~3u) == r.word) throw BusError(address, is_write, r.why);
  }
}

uint32_t Bus::read(uint32_t address, unsigned size) {
  if (!refused_.empty()) check_refused(address, false);
  const Mapping* m = find(address);
  if (m == nullptr) throw BusError(address, false, "nothing on the board answers");
  if (unaligned(address, size)) throw BusError(address, false, "unaligned access");
  uint32_t value = m->device->read(address - m->base, size);
  if (observer_) observer_(BusAccess{address, value, size, false});
  return value;
}

uint32_t Bus::read(uint32_t address, unsigned size, uint64_t& repeat_until) {
  if (!refused_.empty()) check_refused(address, false);
  const Mapping* m = find(address);
  if (m == nullptr) throw BusError(address, false, "nothing on the board answers");
  if (unaligned(address, size)) throw BusError(address, false, "unaligned access");
  uint32_t value = m->device->read(address - m->base, size);
  if (observer_) {
    observer_(BusAccess{address, value, size, false});
    repeat_until = 0;
  } else {
    repeat_until = m->device->repeat_read_until(address - m->base);
  }
  return value;
}

void Bus::write(uint32_t address, uint32_t value, unsigned size) {
  if (!refused_.empty()) check_refused(address, true);
  ++writes_;
  const Mapping* m = find(address);
  if (m == nullptr) throw BusError(address, true, "nothing on the board answers");
  if (unaligned(address, size)) throw BusError(address, true, "unaligned access");
  m->device->write(address - m->base, value, size);
  if (observer_) observer_(BusAccess{address, value, size, true});
}

}  // namespace sim
