// The Cortex-M3 SysTick timer: a 24-bit down-counter clocked at the core
// clock / 8 (or the core clock with CLKSOURCE set), reloading from LOAD after
// it reaches 0. Writing VAL clears it; the counter then reloads on its next tick.
//
// Two reads of the current value always see at least one tick pass between
// them: on the chip a read takes longer than a tick, and the firmware's time
// base takes an unchanged value for a whole reload period.
#pragma once

#include "board/register_map.h"
#include "board/register_model.h"
#include "board/virtual_clock.h"

namespace sim {

class SysTickModel : public RegisterModel {
 public:
  explicit SysTickModel(VirtualClock& clock);

  bool enabled() const { return reg(regs::systick::kCtrl) & regs::systick::kEnable; }
  uint32_t reload() const { return reg(regs::systick::kLoad) & 0x00FFFFFFu; }
  uint32_t cycles_per_tick() const { return (reg(regs::systick::kCtrl) & regs::systick::kCoreClock) ? 1u : 8u; }
  // The counter value at this moment, without the one-tick rule.
  uint32_t current() const;

 private:
  uint64_t ticks_since_clear() const;
  uint32_t value_at(uint64_t ticks) const;
  uint32_t read_current();

  VirtualClock& clock_;
  uint64_t cleared_at_ = 0;     // cycle of the last clear (or enable)
  uint64_t last_read_tick_ = UINT64_MAX;
  bool count_flag_ = false;
};

}  // namespace sim
