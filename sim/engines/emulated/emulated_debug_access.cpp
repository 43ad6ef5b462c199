// What a debugger needs of the core beyond breakpoints: single steps,
// watchpoints on RAM and on the bus, and writes to registers and memory.
// Steps and watchpoints run through an instruction hook on every address,
// which is only there while they are.
#include "engines/emulated/emulated_engine.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "engines/emulated/emulated_chip_map.h"
#include "memory_map.h"

namespace sim {

using namespace emulated_chip;

namespace {

bool overlaps(uint32_t a, uint32_t a_length, uint32_t b, uint32_t b_length) {
  return a < b + b_length && b < a + a_length;
}

bool in_ram(uint32_t address, uint32_t length) {
  return overlaps(address, length, SRAM_BASE, SRAM_SIZE);
}

}  // namespace

// Code translated before a hook was added does not call it.
void EmulatedEngine::drop_translations() {
  check_unicorn(uc_ctl_remove_cache(core_.handle(), FLASH_BASE, FLASH_BASE + FLASH_SIZE), "dropping the translations");
  check_unicorn(uc_ctl_remove_cache(core_.handle(), SRAM_BASE, SRAM_BASE + SRAM_SIZE), "dropping the translations");
}

void EmulatedEngine::update_instruction_hook() {
  const bool wanted = stepping_ || !watches_.empty();
  if (wanted && instruction_hook_ == 0) {
    check_unicorn(uc_hook_add(core_.handle(), &instruction_hook_, UC_HOOK_CODE, reinterpret_cast<void*>(on_instruction),
                              this, 1, 0),
                  "adding the instruction hook");
    drop_translations();
  } else if (!wanted && instruction_hook_ != 0) {
    check_unicorn(uc_hook_del(core_.handle(), instruction_hook_), "removing the instruction hook");
    instruction_hook_ = 0;
  }
  const bool ram_watched =
      std::any_of(watches_.begin(), watches_.end(), [](const Watch& w) { return in_ram(w.address, w.length); });
  if (ram_watched && ram_hook_ == 0) {
    check_unicorn(uc_hook_add(core_.handle(), &ram_hook_, UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE,
                              reinterpret_cast<void*>(on_ram_access), this, SRAM_BASE, SRAM_BASE + SRAM_SIZE - 1),
                  "adding the RAM watch hook");
    drop_translations();
  } else if (!ram_watched && ram_hook_ != 0) {
    check_unicorn(uc_hook_del(core_.handle(), ram_hook_), "removing the RAM watch hook");
    ram_hook_ = 0;
  }
}

// Every instruction, while the hook is there: a watched access by the one
// before stops here, a step stops after its instruction, and the code
// points of this address are reached (their own hooks stand back meanwhile).
void EmulatedEngine::on_instruction(uc_engine*, uint64_t address, uint32_t, void* self) {
  auto* engine = static_cast<EmulatedEngine*>(self);
  if (engine->stopping_) return;
  const auto at = static_cast<uint32_t>(address);
  if (engine->pending_watch_) {
    engine->watch_hit_ = *std::exchange(engine->pending_watch_, std::nullopt);
    engine->halt_before(at, StopReason::watchpoint);
    return;
  }
  if (engine->stepping_) {
    if (engine->steps_left_ == 0) {
      engine->halt_before(at, StopReason::step);
      return;
    }
    --engine->steps_left_;
  }
  auto point = engine->code_points_.find(at);
  if (point != engine->code_points_.end()) engine->reach(*point->second);
}

void EmulatedEngine::on_ram_access(uc_engine*, uc_mem_type type, uint64_t address, int size, int64_t, void* self) {
  static_cast<EmulatedEngine*>(self)->check_watch(static_cast<uint32_t>(address), static_cast<unsigned>(size),
                                                  type == UC_MEM_WRITE);
}

void EmulatedEngine::check_watch(uint32_t address, unsigned size, bool is_write) {
  if (pending_watch_) return;
  for (const Watch& w : watches_) {
    bool kind = w.kind == WatchKind::access || (w.kind == WatchKind::write) == is_write;
    if (kind && overlaps(address, size, w.address, w.length)) {
      pending_watch_ = WatchHit{std::max(address, w.address), w.kind};
      return;
    }
  }
}

StopReason EmulatedEngine::step_instruction(uint64_t cycle) {
  stepping_ = true;
  steps_left_ = 1;
  update_instruction_hook();
  StopReason why;
  try {
    why = run_until(cycle);
  } catch (...) {
    stepping_ = false;
    update_instruction_hook();
    throw;
  }
  stepping_ = false;
  update_instruction_hook();
  return why;
}

void EmulatedEngine::watch(uint32_t address, uint32_t length, WatchKind kind) {
  watches_.push_back(Watch{address, std::max(length, 1u), kind});
  update_instruction_hook();
}

void EmulatedEngine::unwatch(uint32_t address, uint32_t length, WatchKind kind) {
  auto it = std::find_if(watches_.begin(), watches_.end(), [&](const Watch& w) {
    return w.address == address && w.length == std::max(length, 1u) && w.kind == kind;
  });
  if (it != watches_.end()) watches_.erase(it);
  update_instruction_hook();
}

bool EmulatedEngine::write_memory(uint32_t address, const std::vector<uint8_t>& bytes) {
  const auto size = static_cast<uint32_t>(bytes.size());
  if (uint8_t* p = ram_.at(address, size)) {
    if (size > 0) std::memcpy(p, bytes.data(), size);
    return true;
  }
  const uint32_t code_size = CALIBRATION_PAGE - FLASH_BASE;
  if (address < FLASH_BASE || address - FLASH_BASE > code_size || size > code_size - (address - FLASH_BASE)) return false;
  if (size == 0) return true;
  core_.write(address, bytes.data(), size);
  std::memcpy(flash_.data() + (address - FLASH_BASE), bytes.data(), size);
  for (uint32_t a = address & ~1u; a < address + size; a += 2) costs_.forget(a);
  check_unicorn(uc_ctl_remove_cache(core_.handle(), address, address + size), "dropping the translations of written code");
  return true;
}

}  // namespace sim
