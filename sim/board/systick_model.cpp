#include "board/systick_model.h"

namespace sim {

namespace {
constexpr uint32_t kCtrl = 0x00, kLoad = 0x04, kVal = 0x08, kCalib = 0x0C;
constexpr uint32_t kEnable = 1u;
}  // namespace

SysTickModel::SysTickModel(VirtualClock& clock) : RegisterModel("SysTick"), clock_(clock) {
  define(kCtrl, "CTRL", 0, 0x7, [this](uint32_t v) {
    // COUNTFLAG: set when the counter passed 0 since the last read of CTRL.
    uint32_t flag = count_flag_ ? (1u << 16) : 0u;
    count_flag_ = false;
    return v | flag;
  }, [this](uint32_t before, uint32_t) {
    if (!(before & kEnable) && (reg(kCtrl) & kEnable)) {
      cleared_at_ = clock_.now();
      last_read_tick_ = UINT64_MAX;
    }
  });
  define(kLoad, "LOAD", 0, 0x00FFFFFF);
  define(kVal, "VAL", 0, 0, [this](uint32_t) { return read_current(); }, [this](uint32_t, uint32_t) {
    cleared_at_ = clock_.now();
    last_read_tick_ = UINT64_MAX;
    count_flag_ = false;
  });
  define(kCalib, "CALIB", 0x40001770, 0);  // 6000 ticks = 1 ms at 6 MHz
  peek_as(kCtrl, [this](uint32_t v) { return v | (count_flag_ ? (1u << 16) : 0u); });
  peek_as(kVal, [this](uint32_t) { return enabled() ? value_at(ticks_since_clear()) : 0u; });
}

uint64_t SysTickModel::ticks_since_clear() const { return (clock_.now() - cleared_at_) / cycles_per_tick(); }

uint32_t SysTickModel::value_at(uint64_t ticks) const {
  if (ticks == 0) return 0;
  uint64_t period = static_cast<uint64_t>(reload()) + 1u;
  return reload() - static_cast<uint32_t>((ticks - 1) % period);
}

uint32_t SysTickModel::current() const { return enabled() ? value_at(ticks_since_clear()) : 0u; }

uint32_t SysTickModel::read_current() {
  if (!enabled()) return 0;
  uint64_t ticks = ticks_since_clear();
  if (ticks == last_read_tick_) {
    // Let the next tick arrive before answering again.
    clock_.advance_to(cleared_at_ + (ticks + 1) * cycles_per_tick());
    ticks = ticks_since_clear();
  }
  if (last_read_tick_ != UINT64_MAX && reload() > 0) {
    uint64_t period = static_cast<uint64_t>(reload()) + 1u;
    if ((ticks - 1) / period != (last_read_tick_ == 0 ? 0 : (last_read_tick_ - 1) / period)) count_flag_ = true;
  }
  last_read_tick_ = ticks;
  return value_at(ticks);
}

}  // namespace sim
