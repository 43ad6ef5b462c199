// The system control block of the Cortex-M3: a plain register file here;
// the firmware only sets the SysTick priority in it.
#pragma once

#include "board/register_map.h"
#include "board/register_model.h"

namespace sim {

class ScbModel : public RegisterModel {
 public:
  ScbModel();
  uint8_t systick_priority() const { return static_cast<uint8_t>(reg(regs::scb::kShpr3) >> 24); }
};

}  // namespace sim
