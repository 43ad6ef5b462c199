// Instructions the engine watches: breakpoints and actions, one code hook of
// Unicorn's per address.
#include "engines/emulated/emulated_engine.h"

#include <memory>
#include <utility>

#include "engines/emulated/emulated_chip_map.h"

namespace sim {

using namespace emulated_chip;

EmulatedEngine::CodePoint& EmulatedEngine::code_point(uint32_t address) {
  std::unique_ptr<CodePoint>& point = code_points_[address];
  if (!point) {
    point = std::make_unique<CodePoint>(CodePoint{this, address, 0, false, {}});
    check_unicorn(uc_hook_add(core_.handle(), &point->hook, UC_HOOK_CODE, reinterpret_cast<void*>(on_code_point),
                              point.get(), address, address),
                  "adding a code hook");
    // Code translated before the hook does not call it.
    check_unicorn(uc_ctl_remove_cache(core_.handle(), address, address + 2), "dropping translations for a code hook");
  }
  return *point;
}

void EmulatedEngine::on_reaching(uint32_t address, std::function<void()> action) {
  code_point(address).actions.push_back(std::move(action));
}

void EmulatedEngine::break_at(uint32_t address) { code_point(address & ~1u).breakpoint = true; }

void EmulatedEngine::clear_break(uint32_t address) {
  auto it = code_points_.find(address & ~1u);
  if (it == code_points_.end()) return;
  it->second->breakpoint = false;
  if (!it->second->actions.empty()) return;
  check_unicorn(uc_hook_del(core_.handle(), it->second->hook), "removing a code hook");
  code_points_.erase(it);
}

void EmulatedEngine::on_code_point(uc_engine*, uint64_t, uint32_t, void* point) {
  auto* p = static_cast<CodePoint*>(point);
  if (p->engine->instruction_hook_ != 0) return;  // the instruction hook reaches it
  p->engine->reach(*p);
}

// The core is about to execute the instruction at the point (its block entered).
void EmulatedEngine::reach(const CodePoint& point) {
  if (stopping_) return;  // the instruction will not run
  if (point.breakpoint) {
    if (pass_breakpoint_at_ != point.address) {
      halt_before(point.address, StopReason::breakpoint);
      return;
    }
    pass_breakpoint_at_.reset();
  }
  for (const std::function<void()>& action : point.actions) {
    try {
      action();
    } catch (...) {
      stop(std::current_exception());
      return;
    }
  }
}

// Stops the core before the instruction at `address` of the running block:
// the instructions before it are charged, and the block goes on from it
// when the core resumes.
void EmulatedEngine::halt_before(uint32_t address, StopReason why) {
  if (block_running_ && address - block_.start < block_.size) {
    charge_block(address, address - block_.start);
    --counters_.blocks;  // counted when the block ends
    counters_.instructions -= block_.instructions;
    block_running_ = false;
    cut_at_ = address;
  }
  resume_at_ = address;
  stop_reason_ = why;
  // The run after this one starts with the instruction it stopped before,
  // a breakpoint on it or not.
  pass_breakpoint_at_ = address;
  stop(nullptr);
}

bool EmulatedEngine::hooked(uint32_t start, uint32_t size) const {
  auto it = code_points_.lower_bound(start);
  return it != code_points_.end() && it->first - start < size;
}

}  // namespace sim
